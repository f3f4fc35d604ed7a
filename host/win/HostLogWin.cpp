// The host's log on Windows: standard error when started by hand, a file of
// the user's local application data folder when started by activation.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "HostLog.h"
#include "HostLogOutput.h"

namespace host {

namespace {

HANDLE logFile = INVALID_HANDLE_VALUE;

}  // namespace

namespace detail {

// Lines end in "\n"; standard error is a text stream that writes "\r\n" for
// it, and the file gets "\r\n" here.
void WriteAll(const std::string& text) {
    if (logFile == INVALID_HANDLE_VALUE) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    std::string lines;
    for (char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    DWORD written = 0;
    WriteFile(logFile, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

}  // namespace detail

void HostLog::ToStderr() { Close(); }

std::string HostLog::StateFilePath() {
    const char* local = std::getenv("LOCALAPPDATA");
    std::string folder = local != nullptr && local[0] != '\0' ? local : ".";
    return folder + "\\pdfhost\\pdfhost.log";
}

bool HostLog::ToStateFile(std::string* why) {
    std::string path = StateFilePath();
    std::string folder = path.substr(0, path.rfind('\\'));
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *why = "cannot create " + folder + ": error " + std::to_string(GetLastError());
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = "cannot open " + path + ": error " + std::to_string(GetLastError());
        return false;
    }
    Close();
    logFile = file;
    return true;
}

void HostLog::Close() {
    if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
    logFile = INVALID_HANDLE_VALUE;
}

}  // namespace host
