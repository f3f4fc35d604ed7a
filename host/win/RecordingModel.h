// The recording document model of the Windows test host.
//
// The Windows build has no PDF library (qpdf and Poppler are not built for
// mingw here), so this host does no PDF work: it records every document call
// with its arguments, one line each, and can be told to fail, stall or die at
// a given call, so that tests drive the plug-in and the driver through every
// path a real host can take.
//
//   PDFHOST_RECORD  file that each call is appended to, one line each:
//                   "<operation> <document path>[ <arguments>]"
//   PDFHOST_FAULT   "<operation>:<file name>:<action>[;...]", the file name
//                   matched without case against the document's name ("*"
//                   for any); the action is "raise=<code>" (the host error
//                   of that code), "stall=<ms>" (the call sleeps first), or
//                   "exit" (the host process ends at once).
#pragma once

#include <string>
#include <vector>

namespace host {

class RecordingModel {
public:
    // Appends the call to the record, then acts on a fault that matches it
    // (a raise throws HostError).
    void Call(const std::string& operation, const std::string& documentPath, const std::string& arguments);

    static RecordingModel& Instance();

private:
    RecordingModel();
    struct Fault {
        std::string operation;
        std::string fileName;
        std::string action;
    };
    void Append(const std::string& line) const;
    std::string recordPath_;
    std::vector<Fault> faults_;
};

}  // namespace host
