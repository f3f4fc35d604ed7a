// The run of a batch's jobs, whether one at a time or several at once (-j N).
// A run of one job at a time has one conversation with the plug-in's service;
// a run of several has one with each server of the service. At most one
// execute is in flight on each conversation and at most N at once. Each is
// asynchronous, with the run's time-out on the run's clock, however many may
// be in flight; a job ends in one place, which logs the execute's failure,
// reads the job file back and, after a time-out, waits for the host to let go
// of it. The log reads as a run of one job at a time writes it: when several
// jobs may be in flight, each file's lines are kept until the files before it
// are logged (JobQueue); when one may, they are written as they come. What
// ends one job ends the run, however many were in flight.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "JobFile.h"
#include "JobQueue.h"
#include "Win32Api.h"

class CDriverApp;
class TextList;
class WinDDE;

class BatchRun {
public:
    // jobs: how many files may be in flight at once; 1 makes a run of one
    // job at a time on one conversation.
    BatchRun(CDriverApp& app, DWORD instance, int jobs);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Opens the run's conversations. False, logged, when no server answers.
    bool Connect();
    // The servers that Connect reached.
    int ServersFound() const { return static_cast<int>(servers_.size()); }
    // Every file of the list, logged in list order. 0 when the run went
    // through, 1 when it was broken off (the finish line is the caller's).
    // jobPaths, in step with files, are the paths the jobs name.
    int Run(const TextList& files, const TextList& jobPaths);
    // Ends every conversation.
    void Disconnect();

    // The DDE callback's events for the run on, if there is one.
    static void Notify(UINT type, HCONV conversation, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

private:
    using Clock = std::chrono::steady_clock;

    // One server's conversation and the job in flight on it.
    struct Server {
        HCONV conversation = nullptr;  // null once dropped
        int entry = -1;                // the file list entry in flight, -1 when idle
        DWORD transaction = 0;
        JobFile job;
        Clock::time_point due;
        std::vector<std::string> lines;  // the job's log lines kept so far
    };
    // What the DDE callback reported, handled once the wait is over.
    struct Event {
        UINT type;
        HCONV conversation;
        bool acknowledged;
        DWORD transaction;
        ULONG_PTR status;
    };

    // The conversations, nothing logged; false when there is none, with the
    // reason in connectError_.
    bool OpenConversations();
    // A conversation with each server of the service; false when none joins.
    bool OpenList();
    bool Reconnect();
    bool AnyServer() const;
    Server* IdleServer();
    Server* ServerOf(HCONV conversation);

    void StartJobs();
    void StartJob(Server& server, int entry);
    // Lets the DDE library forget the server's transaction: once it is
    // answered, past its time-out, or left when the run ends.
    void ForgetTransaction(Server& server);
    // Where the job's log lines go from now on: kept with the server's job,
    // or written at once when the run has one job in flight at a time.
    void LogFor(Server& server);
    // Logs a failure of the execute (a DDEML error) if there is one, reads
    // the job file back and hands the job's lines to the queue. After a
    // time-out that waits for the host to let go of the job file.
    void EndJob(Server& server, UINT failure = DMLERR_NO_ERROR);
    void Drop(Server& server);
    void HandleEvents();
    // Ends the first job past its time-out; true when there was one.
    bool ExpireOne();
    DWORD WaitMs() const;
    void WriteDueLines();

    CDriverApp& app_;
    DWORD instance_;
    int jobs_;
    // One job in flight at a time: -j 1, or one server behind the service.
    bool oneAtATime_ = true;
    std::unique_ptr<WinDDE> single_;  // the one conversation, when there is no list
    HCONVLIST list_ = nullptr;        // the conversations of -j N
    const char* connectError_ = "";
    std::vector<Server> servers_;
    std::vector<Event> events_;
    std::vector<const char*> paths_;
    std::vector<const char*> jobPaths_;
    std::unique_ptr<JobQueue> queue_;

    static BatchRun* active_;
};
