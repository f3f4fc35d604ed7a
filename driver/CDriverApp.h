// The driver's application object: the settings of one batch and its run from
// start to end. There is one, the global theApp.
#pragma once

#include <cstdint>
#include <ostream>

#include "TextBuffer.h"
#include "TextList.h"
#include "Win32Api.h"

class WinDDE;
struct WalkedTree;

class CDriverApp {
public:
    CDriverApp();
    CDriverApp(const CDriverApp&) = delete;
    CDriverApp& operator=(const CDriverApp&) = delete;
    virtual ~CDriverApp();

    // Log target, Acrobat start, DDE client instance. False when the DDE
    // instance could not be created.
    bool Initialize(bool listOnlyFlag, const char* timeOutText, const char* logFileName);
    // The whole batch. 0 when it went through, 1 when it was broken off.
    int Run(const char* pathName, const char* maskText, bool subfoldersFlag, const char* userPW,
            const char* ownerPW, bool np, bool ne, bool nc, bool nn, bool na, bool nx, bool nw, bool lz,
            bool ct, bool dt);
    // DDE and OLE shutdown, log file close. Always true.
    bool Terminate();

    // Logs the text of the calling thread's last system error.
    void ReportSystemError();
    // One printf-style log line; the format is always fixed by the caller.
    void Log(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // Appends the matching files of folder (and, with subfolders, of its tree) to the file list.
    void WalkFolder(const char* folder);
    // Hands one file to the plug-in. False when the job's temporary file failed, which ends the run.
    bool ProcessFile(const char* path);

private:
    // Writes one formatted line, its control characters escaped. With
    // keepLineBreak a final "\r\n" (a system text's) is written as it is.
    void WriteLine(const char* line, bool keepLineBreak);
    void WalkTree(const char* folder, WalkedTree& tree);
    void LogTime(const char* format);
    // A new conversation with the plug-in's service; false, logged, when there is none.
    bool Connect();
    // After the host died: activates it again and connects anew.
    bool Reconnect();
    void ReleaseConversation();
    void CloseLog();

    bool listOnly;
    int32_t timeOut;
    std::ostream* logTarget;
    TextBuffer mask;
    bool subfolders;
    TextBuffer userPassword;
    TextBuffer ownerPassword;
    uint32_t permissions;
    bool linearize;
    bool createThumbnails;
    bool deleteThumbnails;
    DWORD ddeInstance;
    WinDDE* conversation;
    TextList fileList;
};

extern CDriverApp theApp;
