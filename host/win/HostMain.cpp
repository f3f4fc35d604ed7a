// pdfhost.exe: the Windows test host, which loads the plug-ins, serves
// automation and records the document calls (see RecordingModel.h).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ComAutomation.h"
#include "HostApp.h"
#include "HostOptions.h"
#include "ServerRegistration.h"

int main(int argc, char** argv) {
    // --exit asks a running host to quit through its automation object.
    if (argc == 2 && std::strcmp(argv[1], "--exit") == 0) return host::CallHostMethod("Exit", "");

    host::HostOptions options;
    std::string error;
    if (!options.Parse(argc, argv, &error)) {
        std::fprintf(stderr, "pdfhost: %s\n%s       pdfhost --exit\n", error.c_str(),
                     host::HostOptions::Usage());
        return 2;
    }
    if (options.regServer || options.unregServer) {
        std::string why;
        char executable[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, executable, sizeof executable);
        bool ok = false;
        if (options.unregServer)
            ok = host::UnregisterServer(&why);
        else if (length == 0 || length >= sizeof executable)
            why = "the host's own path is not known";
        else
            ok = host::RegisterServer(executable, &why);
        if (!ok)
            std::fprintf(stderr, "pdfhost: %s: %s\n", options.regServer ? "/RegServer" : "/UnregServer",
                         why.c_str());
        return ok ? 0 : 1;
    }
    if (!options.execMenu.empty()) return host::CallHostMethod("MenuItemExecute", options.execMenu);
    return host::HostApp::Run(options);
}
