// pdfhost: the headless PDF host that loads the plug-ins and serves automation.
#include <cstdio>
#include <string>

#include "HostApp.h"
#include "HostAutomation.h"
#include "HostOptions.h"
#include "StreamHeap.h"
#include "files/StandardDescriptors.h"
#include "ole/ClassRegistry.h"
#include "ole/Guid.h"

namespace {

// Starts the program: parses the command line, then takes one path, whose result becomes the exit
// status. Printing help or the version, registering or unregistering the class, and running a menu
// command each end the process before the heap bounds are set and HostApp::Run begins.
int RegisterServer(bool add) {
    const char* progId = "AcroExch.App";
    bool ok = add ? platform::ClassRegistry::Register(progId, host::HostClassId(),
                                                      host::HostApp::ExecutableFolder() + "/pdfhost")
                  : platform::ClassRegistry::Unregister(progId);
    if (!ok) {
        std::perror(add ? "pdfhost: --regserver" : "pdfhost: --unregserver");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs first, since a file opened while descriptor 0, 1 or 2 is free takes that number and
    // would then receive what is printed.
    platform::OpenMissingStandardDescriptors();
    host::HostOptions options;
    std::string error;
    const bool parsed = options.Parse(argc, argv, &error);
    // Tested before the parse result, so a help or version flag wins over a parse error.
    if (options.help) {
        std::fputs(host::HostOptions::Usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("pdfhost " NV_VERSION "\n", stdout);
        return 0;
    }
    if (!parsed) {
        std::fprintf(stderr, "pdfhost: %s\n%s", error.c_str(), host::HostOptions::Usage());
        return 2;
    }
    if (options.regServer) return RegisterServer(true);
    if (options.unregServer) return RegisterServer(false);
    if (!options.execMenu.empty()) return host::ExecMenuCommand(options.execMenu);
    host::KeepStreamBuffersInHeap();
    return host::HostApp::Run(options);
}
