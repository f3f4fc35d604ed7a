/*
 * Reads its two settings from the environment once, when the single instance is first asked for,
 * and afterwards turns each call into a line of the record file. Call appends the line first and
 * only then walks the parsed faults, so a call that is made to fail, stall or end the process is
 * in the record too. A record file that cannot be opened and a malformed plan entry are reported
 * in the host log and do not stop the call.
 */
#include "RecordingModel.h"

#include <windows.h>

#include <cstdlib>

#include "ErrorRegistry.h"
#include "HostError.h"
#include "HostLog.h"

namespace host {

namespace {

// A std::string must not be built from null, so an unset variable reads as empty text, the same as
// one set to nothing.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string FileNameOf(const std::string& path) {
    std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The invariant locale keeps the match independent of the user's language settings; -1 means that
// the text ends at its NUL.
bool SameNoCase(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

}  // namespace

RecordingModel& RecordingModel::Instance() {
    static RecordingModel model;
    return model;
}

RecordingModel::RecordingModel() : recordPath_(Environment("PDFHOST_RECORD")) {
    std::string plan = Environment("PDFHOST_FAULT");
    std::size_t start = 0;
    // With "PDDocSave:a.pdf:stall=50;PDDocClose:*:exit" the first pass takes the text before the
    // ';' and the second takes the rest and moves start to the end of the plan, which ends the
    // loop. A trailing ';' adds no entry, but an empty entry between two is logged as malformed.
    while (start < plan.size()) {
        std::size_t end = plan.find(';', start);
        std::string entry = plan.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? plan.size() : end + 1;
        std::size_t first = entry.find(':');
        std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) {
            HostLog::Write("PDFHOST_FAULT: \"" + entry + "\" is not operation:file:action");
            continue;
        }
        faults_.push_back(Fault{entry.substr(0, first), entry.substr(first + 1, second - first - 1),
                                entry.substr(second + 1)});
    }
}

void RecordingModel::Append(const std::string& line) const {
    // No record path turns off the recording only; Call still acts on the faults.
    if (recordPath_.empty()) return;
    // Opened for each line, so that a host that dies leaves whole lines behind.
    HANDLE file = CreateFileA(recordPath_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        HostLog::Write("record " + recordPath_ + " cannot be opened: error " +
                       std::to_string(GetLastError()));
        return;
    }
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void RecordingModel::Call(const std::string& operation, const std::string& documentPath,
                          const std::string& arguments) {
    Append(operation + " " + documentPath + (arguments.empty() ? "" : " " + arguments));
    // Faults act in the order of the plan. A stall goes on to the next entry, so a stall and then
    // a raise for the same call do both, while a raise leaves the loop at once.
    for (const Fault& fault : faults_) {
        if (fault.operation != operation) continue;
        if (fault.fileName != "*" && !SameNoCase(fault.fileName, FileNameOf(documentPath))) continue;
        if (fault.action == "exit") {
            HostLog::Write("PDFHOST_FAULT: exit at " + operation + " of " + documentPath);
            // ExitProcess does not return, so the log is closed here first.
            HostLog::Close();
            ExitProcess(3);
        }
        if (fault.action.rfind("stall=", 0) == 0) {
            // The number starts after the six characters of "stall="; text that is no number gives
            // 0.
            Sleep(static_cast<DWORD>(std::strtoul(fault.action.c_str() + 6, nullptr, 10)));
            continue;
        }
        if (fault.action.rfind("raise=", 0) == 0) {
            ASErrorCode code = static_cast<ASErrorCode>(std::strtol(fault.action.c_str() + 6, nullptr, 10));
            throw HostError(code, ErrorRegistry::Instance().Text(code));
        }
        HostLog::Write("PDFHOST_FAULT: unknown action \"" + fault.action + "\"");
    }
}

}  // namespace host
