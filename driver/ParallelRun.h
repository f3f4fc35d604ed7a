// A run with several jobs in flight (-j N): one conversation with each server
// of the plug-in's service, at most one execute in flight on each and at most
// N at once, each with the run's time-out. The log reads as a run of one job
// at a time writes it: each file's lines are kept until the files before it
// are logged (JobQueue), and what ends such a run ends this one.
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

class ParallelRun {
public:
    ParallelRun(CDriverApp& app, DWORD instance, int jobs);
    ~ParallelRun();
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;

    // Opens a conversation with each server of the service. False, with none
    // kept and nothing logged, when fewer than two answer: the run then goes
    // one job at a time.
    bool Connect();
    // The servers that Connect found behind the service.
    int ServersFound() const { return found_; }
    // Every file of the list, logged in list order. 0 when the run went
    // through, 1 when it was broken off (the finish line is the caller's).
    // jobPaths, in step with files, are the paths the jobs name.
    int Run(const TextList& files, const TextList& jobPaths);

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
        std::vector<std::string> lines;  // the job's log lines so far
    };
    // What the DDE callback reported, handled once the wait is over.
    struct Event {
        UINT type;
        HCONV conversation;
        bool acknowledged;
        DWORD transaction;
        ULONG_PTR status;
    };

    bool ConnectList();
    bool Reconnect();
    void DisconnectAll();
    bool AnyServer() const;
    Server* IdleServer();
    Server* ServerOf(HCONV conversation);

    void StartJobs();
    void StartJob(Server& server, int entry);
    // Reads the job file back and hands the job's lines to the queue. A
    // failure of the execute (a DDEML error) is logged first; a time-out
    // also waits for the host to let go of the job file.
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
    HCONVLIST list_ = nullptr;
    std::vector<Server> servers_;
    int found_ = 0;
    std::vector<Event> events_;
    std::vector<const char*> paths_;
    std::vector<const char*> jobPaths_;
    std::unique_ptr<JobQueue> queue_;

    static ParallelRun* active_;
};
