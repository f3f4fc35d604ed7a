// The host's own log: where it started, which plug-ins loaded or why not, the
// tables asked for, notes, and its own errors. Standard error when started by
// hand; a private file in the user's state folder when started by activation.
#pragma once

#include <string>

namespace host {

class HostLog {
public:
    // Writes to standard error (the default).
    static void ToStderr();
    // Appends to $XDG_STATE_HOME/pdfhost/pdfhost.log (default ~/.local/state),
    // the folder made 0700 and the file 0600. Returns false (and keeps standard
    // error) when it cannot be opened; *why says what failed.
    static bool ToStateFile(std::string* why);
    // The path that ToStateFile uses.
    static std::string StateFilePath();

    // One log entry; a text of several lines is written as several lines.
    static void Write(const std::string& message);
    // Closes the log file, if one is open.
    static void Close();
    // The descriptor the log is written to (POSIX), for a child that logs to the same place.
    static int Descriptor();
};

// Which plug-in the host is calling now (its file name), for the log; empty
// while the host runs its own code.
class CurrentPlugin {
public:
    static const std::string& Name();
    explicit CurrentPlugin(const std::string& name);
    ~CurrentPlugin();
    CurrentPlugin(const CurrentPlugin&) = delete;
    CurrentPlugin& operator=(const CurrentPlugin&) = delete;

private:
    std::string previous_;
};

}  // namespace host
