// The program entry: usage, version banner, or a real run by the global application.
#include "CCommandLine.h"
#include "CDriverApp.h"
#include "JobFileGuard.h"
#ifndef _WIN32
#include "files/StandardDescriptors.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    platform::OpenMissingStandardDescriptors();
#endif
    CCommandLine commandLine;
    if (!commandLine.Parse(argc, argv)) {
        PrintUsage(commandLine);
        return 1;
    }
    if (commandLine.version) {
        PrintVersion();
        return 1;
    }
    InstallJobFileGuard();
    try {
        if (!theApp.Initialize(commandLine.listOnly, commandLine.TimeOut, commandLine.LogFile)) {
            theApp.Terminate();
            return 1;
        }
        int failed =
            theApp.Run(commandLine.PathName, commandLine.Mask, commandLine.subfolders, commandLine.UserPW,
                       commandLine.OwnerPW, commandLine.noPrint, commandLine.noEdit, commandLine.noCopy,
                       commandLine.noNotes, commandLine.noA, commandLine.noX, commandLine.noW,
                       commandLine.linearize, commandLine.createThumbs, commandLine.deleteThumbs);
        theApp.Terminate();
        return failed ? 1 : 0;
    } catch (...) {
        theApp.Terminate();
        return 1;
    }
}
