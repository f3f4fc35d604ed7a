// The driver's application object: the settings of one batch and its run from
// start to end. There is one, the global theApp.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "TextBuffer.h"
#include "TextList.h"
#include "Win32Api.h"

class WinDDE;
struct JobFile;
struct WalkedTree;
enum class JobPrepared;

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

    // Appends the matching files of folder (and, with subfolders, of its tree)
    // to the file list, and the paths their jobs name to the job path list.
    void WalkFolder(const char* folder);
    // Hands one file to the plug-in: path is logged, jobPath goes in the job.
    // False when the job's temporary file failed, which ends the run.
    bool ProcessFile(const char* path, const char* jobPath);

    // How many files may be in flight at once (-j); 1 unless set before Run.
    void SetJobs(int count) { jobs = count; }

    // The steps of one file's job, which the run of one job at a time and the
    // run of several take alike. PrepareJob makes the job file for the path
    // and fills it; ReadBackJob opens it again once the execute has ended,
    // logs the plug-in's error text and deletes it (timedOut: the execute ran
    // out of time, so the host may still hold the file). Both log as they go;
    // ReadBackJob returns false when the run must end.
    JobPrepared PrepareJob(const char* path, JobFile& job);
    bool ReadBackJob(JobFile& job, bool timedOut);
    // Activates the host again after it died; a failure is logged.
    void ActivateHost();
    int32_t TimeOut() const { return timeOut; }

    // While lines is set, log lines are kept there, as they would be written,
    // instead of being written; WriteKeptLines writes such lines.
    void KeepLogLines(std::vector<std::string>* lines) { keptLines = lines; }
    void WriteKeptLines(const std::vector<std::string>& lines);

private:
    // Writes one formatted line, its control characters escaped. With
    // keepLineBreak a final "\r\n" (a system text's) is written as it is.
    void WriteLine(const char* line, bool keepLineBreak);
    void WalkTree(const char* folder, const std::string& jobFolder, WalkedTree& tree);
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
    TextList fileList;     // the walked files as the log shows them
    TextList jobPathList;  // in step with fileList: the path each job names
    int jobs;
    std::vector<std::string>* keptLines;
};

extern CDriverApp theApp;
