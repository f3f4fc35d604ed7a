// The program entry: usage, version banner, or a real run by the global application.
#include "CCommandLine.h"
#include "CDriverApp.h"
#include "JobFileGuard.h"
#include "PasswordFiles.h"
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
    // Read before anything starts, so that a run waiting on its standard
    // input has done nothing yet. Wiped when this scope ends.
    PasswordFiles passwords;
    const bool passwordsRead = passwords.Read(commandLine.UserPWFile, commandLine.OwnerPWFile);
    const char* userPW = passwords.User() ? passwords.User() : commandLine.UserPW;
    const char* ownerPW = passwords.Owner() ? passwords.Owner() : commandLine.OwnerPW;

    InstallJobFileGuard();
    try {
        if (!theApp.Initialize(commandLine.listOnly, commandLine.TimeOut, commandLine.LogFile)) {
            theApp.Terminate();
            return 1;
        }
        for (const PasswordFiles::Warning& warning : passwords.Warnings())
            theApp.Log("Warning: password file readable by group or others (mode %04o): %s", warning.mode,
                       warning.name.c_str());
        if (!passwordsRead) {
            theApp.Log("Error: cannot read password file: %s", passwords.Problem());
            theApp.Terminate();
            return 1;
        }
        theApp.SetJobs(commandLine.jobs);
        theApp.SetFileList(commandLine.ListFile);
        theApp.SetCheckOnly(commandLine.check);
        // Before any file is touched.
        if (!theApp.OpenResults(commandLine.ResultFile)) {
            theApp.Terminate();
            return 1;
        }
        int failed = theApp.Run(commandLine.PathName, commandLine.Mask, commandLine.subfolders, userPW,
                                ownerPW, commandLine.noPrint, commandLine.noEdit, commandLine.noCopy,
                                commandLine.noNotes, commandLine.noA, commandLine.noX, commandLine.noW,
                                commandLine.linearize, commandLine.createThumbs, commandLine.deleteThumbs);
        // A check that found a file not as asked ends with status 1 too.
        const int status = failed || !theApp.AllAsAsked() ? 1 : 0;
        theApp.FinishResults(status);
        theApp.Terminate();
        return status;
    } catch (...) {
        theApp.FinishResults(1);
        theApp.Terminate();
        return 1;
    }
}
