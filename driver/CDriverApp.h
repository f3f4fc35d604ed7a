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
struct RunSettings;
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
    bool Initialize(bool listOnly, const char* timeOut, const char* logFile);
    // The whole batch. 0 when it went through, 1 when it was broken off.
    int Run(const RunSettings& settings);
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

    // True when folder is a folder; otherwise logs that it is missing or not a folder.
    bool FolderExists(const char* folder);
    // Appends the matching files of folder (and, with subfolders, of its tree)
    // to the file list, and the paths their jobs name to the job path list.
    void WalkFolder(const char* folder);
    // True once the run must start no new job: an interrupt came, or the
    // log's reader has gone (a write failed with a broken pipe). The jobs in
    // flight still finish.
    bool StopRequested() const;

    // How many files may be in flight at once (-j); 1 unless set before Run.
    void SetJobs(int count) { jobs_ = count; }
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

    // The steps of one file's job, which the run (BatchRun) takes for each
    // file. PrepareJob makes the job file for the file logged as path, whose
    // job names jobPath (the same file with no link in its path), and fills
    // it; a listing (-ts) only says what it would refuse. ReadBackJob opens
    // the job file again once the execute has ended, logs the plug-in's
    // error text and deletes it (timedOut: the execute ran out of time, so
    // the host may still hold the file). Both log as they go; ReadBackJob
    // returns false when the run must end.
    JobPrepared PrepareJob(const char* path, const char* jobPath, JobFile& job);
    bool ReadBackJob(JobFile& job, bool timedOut);
    // Activates the host again after it died; a failure is logged.
    void ActivateHost();
    int32_t TimeOut() const { return timeOut_; }

    // While lines is set, log lines are kept there, as they would be written,
    // instead of being written; WriteKeptLines writes such lines.
    void KeepLogLines(std::vector<std::string>* lines) { keptLines_ = lines; }
    void WriteKeptLines(const std::vector<std::string>& lines);

private:
    // Writes one formatted line, its control characters escaped. With
    // keepLineBreak a final "\r\n" (a system text's) is written as it is.
    void WriteLine(const char* line, bool keepLineBreak);
    void WalkTree(const char* folder, const std::string& jobFolder, WalkedTree& tree);
    // Fills the file list: from the list file when there is one, else by the
    // walk. False, logged, when the list cannot be read.
    bool CollectFiles(const char* pathName);
    // The error text for a listed file that may not be secured; empty when
    // it may, and for every file of a walk.
    std::string ListRefusal(const char* path) const;
    // One file's end in the results.
    void RecordFile(const std::string& path, const char* result, const std::string& error, int64_t sizeBefore,
                    int64_t ms);
    // The result of a job read back, logged as it is found. afterTimeOut:
    // the job file was read once the host let go of it after the time-out;
    // one line then says what became of the file.
    void RecordJob(const JobFile& job, const char* errorText, uint8_t outcome, bool afterTimeOut);
    void LogTime(const char* format);
    // After a job file could not be made: the folder it was to go in.
    void LogJobFolder();
    void CloseLog();
    // Writes lines, as they are, to the log target and notes a reader that has gone.
    void WriteToTarget(const std::vector<std::string>& lines);
    // The end of a run that was asked to stop: says so in the log when an
    // interrupt asked it. Returns 1, the status of a run broken off.
    int Stopped();

    bool listOnly_;
    int32_t timeOut_;
    std::ostream* logTarget_;
    TextBuffer mask_;
    bool subfolders_;
    TextBuffer userPassword_;
    TextBuffer ownerPassword_;
    uint32_t permissions_;
    bool linearize_;
    bool createThumbnails_;
    bool deleteThumbnails_;
    DWORD ddeInstance_;
    TextList fileList_;     // the walked files as the log shows them
    TextList jobPathList_;  // in step with fileList_: the path each job names
    int jobs_;
    std::vector<std::string>* keptLines_;
    bool haveList_;
    std::string listFile_;
    std::unique_ptr<ListedPathRules> listRules_;
    bool checkOnly_;
    FileResults results_;
    bool logLost_;
};

extern CDriverApp theApp;
