/*
 * Gives tests the build-time paths of pdfhost and its folders, and searches text such as logs: one
 * function rereads a file until a text shows up or the time runs out, another picks out the
 * matching lines.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/Deadline.h"


namespace testsupport {

bool WaitForText(const std::string& path, const std::string& text, int timeoutSeconds) {
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; },
                     std::chrono::seconds(timeoutSeconds));
}

std::string PdfHost() { return std::string(NV_BIN_DIR) + "/pdfhost"; }
std::string PluginsFolder() { return std::string(NV_BIN_DIR) + "/../lib/pdfhost/plug_ins"; }
std::string ProbeFolder() { return NV_PROBE_DIR; }

// Lines come back without their newline, and a last line that lacks one still counts.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
