// Test helpers: the DDE folder of a private environment, and a DDE server in a
// child process whose callback writes what it saw into a record file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "Win32Api.h"
#include "support/FileText.h"
#include "support/OtherProcess.h"
#include "support/PrivateEnvironment.h"

namespace testsupport {

// The DDE folder in the environment's runtime folder (it exists once the
// layer has used it), and the names of its entries, one a line.
std::string DdeFolder(const PrivateEnvironment& environment);
std::string ListDdeFolder(const PrivateEnvironment& environment);

// How the test server answers. Its execute callback reads the command:
//   "refuse"      answered 0
//   "busy"        answered DDE_FBUSY
//   "sleep <ms>"  answered DDE_FACK after the pause
//   "exit"        the server process ends inside the callback
//   anything else answered DDE_FACK
// A connect on the topic "refused" is refused; every other topic is accepted.
// Requests and pokes are answered 0.
class ServerProcess {
public:
    // Forks the server, which registers the service. False when the
    // registration failed.
    bool Start(const std::string& service, const std::string& recordPath);
    // Ends the server at once (SIGKILL), leaving its socket file behind.
    void Kill();

private:
    // The server ends when it is released, with this object at the latest.
    std::unique_ptr<OtherProcess> process_;
};

}  // namespace testsupport
