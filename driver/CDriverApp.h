// The driver's application object: the settings of one batch and its run from
// start to end. There is one, the global theApp.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FileResults.h"
#include "TextBuffer.h"
#include "TextList.h"
#include "Win32Api.h"

class ListedPathRules;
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

    // Appends the matching files of folder (and, with subfolders, of its tree) to the file list.
    void WalkFolder(const char* folder);
    // Hands one file to the plug-in. False when the job's temporary file failed, which ends the run.
    bool ProcessFile(const char* path);

    // How many files may be in flight at once (-j); 1 unless set before Run.
    void SetJobs(int count) { jobs = count; }
    // The list of the files to secure (-fl; "-" for standard input), read by
    // Run in place of the walk; null: the walk. Set before Run.
    void SetFileList(const char* listFileName);
    // Only check the files against the security asked for (-ck); set before Run.
    void SetCheckOnly(bool check);
    // Opens the result file (-r; "-" for standard output), when one is named.
    // False, logged, when it cannot be opened.
    bool OpenResults(const char* resultFileName);
    // The run's object in the result file, which is then closed.
    void FinishResults(int status, bool interrupted = false);
    // False when a check found a file that is not as asked (or could not
    // check one); always true when the run secures or only lists.
    bool AllAsAsked() const;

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
    void WalkTree(const char* folder, WalkedTree& tree);
    // Fills the file list: from the list file when there is one, else by the
    // walk. False, logged, when the list cannot be read.
    bool CollectFiles(const char* pathName);
    // The error text for a listed file that may not be secured; empty when
    // it may, and for every file of a walk.
    std::string ListRefusal(const char* path) const;
    // One file's end in the results.
    void RecordFile(const std::string& path, const char* result, const std::string& error, int64_t sizeBefore,
                    int64_t ms);
    // The result of a job read back, logged as it is found.
    void RecordJob(const JobFile& job, const char* errorText, uint8_t outcome);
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
    int jobs;
    std::vector<std::string>* keptLines;
    bool haveList;
    std::string listFile;
    std::unique_ptr<ListedPathRules> listRules;
    bool checkOnly;
    FileResults results;
};

extern CDriverApp theApp;
