// The driver's one log: every line is formatted, written and flushed at once.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "CDriverApp.h"
#include "LogEscape.h"

void CDriverApp::Log(const char* format, ...) {
    // A line holds at most 1023 characters; a longer one is cut there.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (written < 0) line[0] = '\0';
    WriteLine(line, false);
}

void CDriverApp::WriteLine(const char* line, bool keepLineBreak) {
    if (!logTarget_) return;
    // Paths and texts from outside may hold control characters: they are
    // escaped so that each line stays one line. Only a system text keeps the
    // line break it ends with.
    size_t length = std::strlen(line);
    const char* lineBreak = "";
    if (keepLineBreak && length >= 2 && std::strcmp(line + length - 2, "\r\n") == 0) {
        lineBreak = "\r\n";
        length -= 2;
    }
    const std::string text = EscapeControlCharacters(std::string(line, length)) + lineBreak;
    if (keptLines_) {
        keptLines_->push_back(text);
        return;
    }
    WriteToTarget({text});
}

void CDriverApp::WriteKeptLines(const std::vector<std::string>& lines) {
    if (!logTarget_) return;
    WriteToTarget(lines);
}

void CDriverApp::WriteToTarget(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const bool wasGood = logTarget_->good();
    errno = 0;
    for (const std::string& text : lines) *logTarget_ << text << '\n';
    logTarget_->flush();
    // Nobody reads the log any more (standard error was a pipe whose reader
    // has exited): the run ends as after an interrupt. Another failure, such
    // as a full disk under a log file, leaves the run going, without its log.
    if (wasGood && !logTarget_->good() && errno == EPIPE) logLost_ = true;
}
