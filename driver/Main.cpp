// The program entry: usage, version banner, or a real run by the global application.
#include <cstdio>

#include "CCommandLine.h"
#include "CDriverApp.h"
#include "JobFileGuard.h"
#include "PasswordFiles.h"
#include "RunSettings.h"
#ifndef _WIN32
#include "files/StandardDescriptors.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    platform::OpenMissingStandardDescriptors();
#endif
    CCommandLine commandLine;
    const bool parsed = commandLine.Parse(argc, argv);
    if (commandLine.help) {
        PrintHelp(commandLine);
        return 0;
    }
    if (commandLine.versionNumber) {
        std::fputs("nvdriver " NV_VERSION "\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (!parsed) {
        // Nothing has been started or touched yet.
        if (commandLine.Problem().empty())
            PrintUsage(commandLine);
        else
            PrintProblem(commandLine);
        return 1;
    }
    if (commandLine.version) {
        PrintVersion();
        return 1;
    }
    // Read before anything starts, so that a run waiting on its standard
    // input has done nothing yet. Wiped when this scope ends.
    PasswordFiles passwords;
    const bool passwordsRead = passwords.Read(commandLine.userPWFile, commandLine.ownerPWFile);
    const char* userPW = passwords.User() ? passwords.User() : commandLine.UserPW;
    const char* ownerPW = passwords.Owner() ? passwords.Owner() : commandLine.OwnerPW;

    // An interrupted run ends by its signal, once its jobs in flight have ended.
    InstallJobFileGuard();
    try {
        if (!theApp.Initialize(commandLine.listOnly, commandLine.TimeOut, commandLine.LogFile)) {
            theApp.Terminate();
            EndAsInterrupted();
            return 1;
        }
        for (const PasswordFiles::Warning& warning : passwords.Warnings())
            theApp.Log("Warning: password file readable by group or others (mode %04o): %s", warning.mode,
                       warning.name.c_str());
        if (!passwordsRead) {
            theApp.Log("Error: cannot read password file: %s", passwords.Problem());
            theApp.Terminate();
            EndAsInterrupted();
            return 1;
        }
        theApp.SetJobs(commandLine.jobs);
        theApp.SetFileList(commandLine.listFile);
        theApp.SetCheckOnly(commandLine.check);
        // Before any file is touched.
        if (!theApp.OpenResults(commandLine.resultFile)) {
            theApp.Terminate();
            EndAsInterrupted();
            return 1;
        }
        RunSettings settings;
        settings.pathName = commandLine.PathName;
        settings.mask = commandLine.Mask;
        settings.subfolders = commandLine.subfolders;
        settings.userPassword = userPW;
        settings.ownerPassword = ownerPW;
        settings.restrictions.noPrint = commandLine.noPrint;
        settings.restrictions.noEdit = commandLine.noEdit;
        settings.restrictions.noCopy = commandLine.noCopy;
        settings.restrictions.noNotes = commandLine.noNotes;
        settings.restrictions.clearBit40 = commandLine.clearBit40;
        settings.restrictions.clearBit80 = commandLine.clearBit80;
        settings.restrictions.clearBit8000 = commandLine.clearBit8000;
        settings.linearize = commandLine.linearize;
        settings.createThumbnails = commandLine.createThumbs;
        settings.deleteThumbnails = commandLine.deleteThumbs;
        int failed = theApp.Run(settings);
        // A check that found a file not as asked ends with status 1 too.
        const int status = failed || !theApp.AllAsAsked() ? 1 : 0;
        theApp.FinishResults(status, InterruptSignal() != 0);
        theApp.Terminate();
        EndAsInterrupted();
        return status;
    } catch (...) {
        theApp.FinishResults(1, InterruptSignal() != 0);
        theApp.Terminate();
        EndAsInterrupted();
        return 1;
    }
}
