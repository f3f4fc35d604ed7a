/*
 * Reads, writes and inspects files for tests, and matches message lines whose path may be
 * shortened at the front. Most failures come back as plain values, such as an empty string, -1 or
 * 0, while ListFolder throws and WriteFile lets its caller choose.
 */
#include "support/FileText.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes, OnFailure onFailure) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out && onFailure == OnFailure::kThrow) throw std::runtime_error("cannot write " + path);
}

// A line end at the very end adds no empty line: "a\n" gives one line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SameOrCutAtTheFront(const std::string& line, const std::string& expected, const std::string& prefix) {
    if (line == expected) return true;
    const std::string cut = prefix + "...";
    if (line.rfind(cut, 0) != 0 || expected.rfind(prefix, 0) != 0) return false;
    const std::string tail = line.substr(cut.size());
    // With prefix "Cannot open " and expected "Cannot open /tmp/a/b.pdf", the line "Cannot open
    // .../b.pdf" leaves the tail "/b.pdf", which ends expected and so matches.
    return expected.size() > tail.size() && expected.compare(expected.size() - tail.size(), tail.size(), tail) == 0;
}

bool NamesFile(const std::string& line, const std::string& path) {
    if (line.find(path) != std::string::npos) return true;
    const size_t name = path.rfind('/');
    // Finds the slash before the folder's name. In "/tmp/a/b.pdf" name is 6 and folder is 4, so
    // the shortest tail accepted below is "/a/b.pdf". A path without two slashes can match only
    // whole.
    const size_t folder = name == std::string::npos || name == 0 ? std::string::npos : path.rfind('/', name - 1);
    if (folder == std::string::npos) return false;
    // The cut leaves a tail of the path: look for "..." and a tail that holds the folder and the name.
    for (size_t at = line.find("..."); at != std::string::npos; at = line.find("...", at + 1)) {
        const std::string rest = line.substr(at + 3);
        for (size_t start = 0; start <= folder; ++start) {
            const std::string tail = path.substr(start);
            if (rest.rfind(tail, 0) == 0) return true;
        }
    }
    return false;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

long long FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

unsigned FileMode(const std::string& path) {
    struct stat status {};
    // The mask keeps the set-id and sticky bits as well as the nine access bits.
    return ::stat(path.c_str(), &status) == 0 ? static_cast<unsigned>(status.st_mode & 07777) : 0;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
