// The worker hosts of the host that serves: further pdfhost processes, each
// with the same plug-ins and settings, each registering the plug-ins' DDE
// services beside the host's own, so that clients can run jobs on several at
// once. Only the host holds the automation class; the workers quit with it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "loop/EventLoop.h"

namespace host {

class WorkerPool {
public:
    // workerArgs: the command line of a worker, its name first. A worker
    // whose resident memory after a job is above recycleBytes (0: four times
    // what it held when it became ready, at least kRecycleFloorBytes) is
    // replaced by a fresh one at once.
    explicit WorkerPool(std::vector<std::string> workerArgs, long recycleBytes = 0);
    // Ends the workers that are left, waiting for none.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The size of a pool that no setting gives: one host per core, at most max.
    static int DefaultSize(int max);
    static constexpr long kRecycleFloorBytes = 64L * 1024 * 1024;

    // Starts count workers at once and waits up to timeoutMs in all until
    // each has registered its services. A worker that does not is logged and
    // ended: the pool goes on with fewer. From then on a worker that dies is
    // logged and replaced, from the thread's event loop.
    void Start(int count, int timeoutMs);
    // Starts the workers missing for count in all (ready or starting) and
    // waits for them as Start does: workers start as runs ask for them.
    void Grow(int count, int timeoutMs);

    // The workers that serve a client now.
    int BusyCount() const;

    // Tells every worker to quit (after the job it runs) and waits up to
    // timeoutMs for them to end; one still running then is logged and left to
    // end by itself.
    void Stop(int timeoutMs);

private:
    struct Worker {
        pid_t pid = -1;
        int link = -1;  // the host's end; -1 once closed
        bool ready = false;
        bool busy = false;
        platform::EventLoop::TimerId startTimer = 0;  // a replacement's bound on its start
        long startBytes = 0;  // resident memory when it became ready
    };

    // What a read of a worker's link found.
    enum class LinkState {
        kOpen,     // all that came is read
        kHungUp,   // the worker's end is gone
        kRefused,  // the worker speaks another version of the link (or not the channel at all)
    };

    std::shared_ptr<Worker> Launch();
    // Reads what the worker said; for kRefused, *why says what came instead.
    LinkState Read(Worker& worker, std::string* why);
    void Watch(const std::shared_ptr<Worker>& worker);
    // The worker's link hung up: reaps it, and replaces it if it had served.
    void Ended(const std::shared_ptr<Worker>& worker);
    // Starts a worker in the place of one that is gone, bounded in its start.
    void Replace();
    // After a job: replaces the worker when it holds more memory than the bound.
    void CheckMemory(const std::shared_ptr<Worker>& worker);
    // Ends a worker that did not start in time, or that is refused.
    void Abandon(const std::shared_ptr<Worker>& worker, const std::string& why);
    void Forget(const std::shared_ptr<Worker>& worker);
    void CloseLink(Worker& worker);

    std::vector<std::string> args_;
    long recycleBytes_;
    std::vector<std::shared_ptr<Worker>> workers_;
    bool stopping_ = false;
};

}  // namespace host
