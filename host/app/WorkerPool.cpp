/*
 * Keeps a set of child processes and follows each through the socket that links it to this one.
 * Start launches a batch and blocks until each worker is settled, while Replace launches one and
 * leaves its start to the event loop under a timer. Once watched, a worker's messages and hang-ups
 * arrive as loop callbacks, which replace it, drop it or check its memory. A worker leaves the
 * pool by having its link closed, its process reaped and its entry forgotten. Watches and timers
 * belong to the calling thread's loop, so the pool has to be used from one thread.
 */
#include "WorkerPool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "HostLog.h"
#include "WorkerLink.h"
#include "WorkerProcess.h"
#include "ipc/Channel.h"
#include "loop/Deadline.h"
#include "loop/ReadyWait.h"

namespace host {

namespace {

// How long a replacement worker may take to start.
constexpr int kReplacementStartMs = 10000;

std::string WorkerName(pid_t pid) { return "pdfhost worker " + std::to_string(pid); }

// How a reaped process ended, for the log.
std::string EndOf(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// The resident memory of a process, in bytes; 0 when it cannot be read.
long ResidentBytes(pid_t pid) {
    // The second field of statm counts resident pages, not bytes: 5000 pages of 4096 bytes give
    // 20480000. The 0 of a failed read makes CheckMemory keep the worker, as it is above no bound.
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    if (file == nullptr) return 0;
    long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%ld %ld", &size, &resident) == 2;
    std::fclose(file);
    return read ? resident * ::sysconf(_SC_PAGESIZE) : 0;
}

// Adding half a megabyte before the division rounds to the nearest one: 1.5 MB is logged as 2 MB,
// 1.4 MB as 1 MB.
std::string Megabytes(long bytes) { return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB"; }

// Blocks until the process has ended, so callers first kill it, close its link or have seen it
// hang up. A wait broken by a signal is repeated; any other error gives 0.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

}  // namespace

WorkerPool::WorkerPool(std::vector<std::string> workerArgs, long recycleBytes)
    : args_(std::move(workerArgs)), recycleBytes_(recycleBytes) {}

WorkerPool::~WorkerPool() { Stop(0); }

int WorkerPool::DefaultSize(int max) {
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when the count is unknown, which becomes one host. With max 16, 32 cores
    // give 16 and 4 cores give 4.
    if (cores < 1) return 1;
    return static_cast<int>(std::min<long>(cores, max));
}

std::shared_ptr<WorkerPool::Worker> WorkerPool::Launch() {
    auto worker = std::make_shared<Worker>();
    worker->pid = StartWorkerProcess(args_, &worker->link);
    if (worker->pid < 0) {
        HostLog::Write(std::string("a worker host cannot be started: ") + std::strerror(errno));
        return nullptr;
    }
    // The worker joins the pool before it is ready, so Grow counts it and does not start a second
    // one in its place.
    workers_.push_back(worker);
    return worker;
}

void WorkerPool::Start(int count, int timeoutMs) {
    if (count <= 0) return;
    HostLog::Write("starting " + std::to_string(count) + " worker host(s)");
    std::vector<std::shared_ptr<Worker>> fresh;
    for (int i = 0; i < count; ++i)
        if (std::shared_ptr<Worker> worker = Launch()) fresh.push_back(worker);

    std::vector<int> links;
    for (const auto& worker : fresh) links.push_back(worker->link);
    // The callback returns true once a worker is settled, whether ready or given up, and false to
    // go on waiting for it. An open link without the ready message is therefore not enough.
    const platform::ReadyWaitEnd end =
        platform::WaitForReady(links, platform::Deadline::In(timeoutMs), [this, &fresh](std::size_t i) {
            const std::shared_ptr<Worker>& worker = fresh[i];
            std::string why;
            switch (Read(*worker, &why)) {
                case LinkState::kOpen:
                    return worker->ready;
                case LinkState::kHungUp:
                    CloseLink(*worker);
                    HostLog::Write(WorkerName(worker->pid) + " failed to start: " + EndOf(Reap(worker->pid)));
                    Forget(worker);
                    return true;
                case LinkState::kRefused:
                    Abandon(worker, "is refused: " + why);
                    return true;
            }
            return true;
        });
    // Kept at once, because the calls that follow may change errno before the message is built.
    const int waitError = errno;
    if (end != platform::ReadyWaitEnd::kAllSettled) {
        const std::string why = end == platform::ReadyWaitEnd::kTimedOut
                                    ? "has not started within the time allowed"
                                    : std::string("cannot be waited for: ") + std::strerror(waitError);
        // Walks the local list, since Abandon erases from workers_. Workers that failed earlier
        // already have link -1 and are passed over.
        for (const auto& worker : fresh)
            if (!worker->ready && worker->link >= 0) Abandon(worker, why);
    }
    int ready = 0;
    for (const auto& worker : fresh)
        if (worker->ready && worker->link >= 0) {
            // Watched only now, so that during the wait above the links have a single reader.
            Watch(worker);
            ++ready;
        }
    HostLog::Write(std::to_string(ready) + " of " + std::to_string(count) + " worker host(s) ready");
}

void WorkerPool::Grow(int count, int timeoutMs) {
    if (stopping_) return;
    // With 1 worker present and 4 asked for, 3 are started. When there are enough, the difference
    // is zero or negative and Start returns at once.
    Start(count - static_cast<int>(workers_.size()), timeoutMs);
}

int WorkerPool::BusyCount() const {
    int busy = 0;
    for (const auto& worker : workers_)
        if (worker->ready && worker->busy) ++busy;
    return busy;
}

WorkerPool::LinkState WorkerPool::Read(Worker& worker, std::string* why) {
    // Reads until nothing is left, so several messages waiting together are all applied in order
    // and the flags show the last one.
    for (;;) {
        platform::ipc::Packet packet;
        switch (platform::ipc::Receive(worker.link, &packet)) {
            case platform::ipc::Received::kNothing:
                return LinkState::kOpen;
            case platform::ipc::Received::kClosed:
                return LinkState::kHungUp;
            case platform::ipc::Received::kOtherVersion:
                platform::ipc::RefuseVersion(worker.link);
                *why = platform::ipc::VersionMismatch(packet.version);
                return LinkState::kRefused;
            case platform::ipc::Received::kMalformed:
                *why = "it sent what is not a message of the local channel";
                return LinkState::kRefused;
            case platform::ipc::Received::kMessage:
                break;
        }
        // Each message of this version is one byte; anything else is passed over.
        if (packet.size != 1) continue;
        const char what = static_cast<char>(packet.payload[0]);
        if (what == kWorkerReady && !worker.ready) {
            worker.ready = true;
            // Measured once, before any job, as the base from which CheckMemory derives its
            // default bound.
            worker.startBytes = ResidentBytes(worker.pid);
            HostLog::Write(WorkerName(worker.pid) + " ready");
        } else if (what == kWorkerBusy) {
            worker.busy = true;
        } else if (what == kWorkerIdle) {
            worker.busy = false;
        }
    }
}

void WorkerPool::Watch(const std::shared_ptr<Worker>& worker) {
    // The callback holds no ownership, so a watch alone does not keep a forgotten worker alive.
    // The lock inside it keeps the worker valid until the callback ends, even after Forget has
    // dropped the pool's own reference.
    std::weak_ptr<Worker> weak = worker;
    platform::EventLoop::ForThisThread().AddWatch(worker->link, POLLIN, [this, weak](int, short) {
        std::shared_ptr<Worker> watched = weak.lock();
        if (!watched) return;
        // Read overwrites both flags; the old values are needed to tell a change from a repeated
        // state.
        bool wasReady = watched->ready;
        bool wasBusy = watched->busy;
        std::string why;
        const LinkState state = Read(*watched, &why);
        if (state == LinkState::kRefused) {
            // A replacement like it would be refused too.
            Abandon(watched, "is refused: " + why + "; it is not replaced");
            return;
        }
        if (state == LinkState::kHungUp) {
            Ended(watched);
            return;
        }
        if (wasBusy && !watched->busy) {
            CheckMemory(watched);
            return;
        }
        // Ready in time: the timer set by Replace is no longer needed. Workers from Start have
        // none.
        if (!wasReady && watched->ready && watched->startTimer != 0) {
            platform::EventLoop::ForThisThread().CancelTimer(watched->startTimer);
            watched->startTimer = 0;
        }
    });
}

void WorkerPool::Ended(const std::shared_ptr<Worker>& worker) {
    CloseLink(*worker);
    if (worker->startTimer != 0) platform::EventLoop::ForThisThread().CancelTimer(worker->startTimer);
    worker->startTimer = 0;
    const std::string end = EndOf(Reap(worker->pid));
    Forget(worker);
    if (!worker->ready) {
        // Only a worker that served is replaced: one that cannot start would
        // fail again.
        HostLog::Write(WorkerName(worker->pid) + " failed to start: " + end + "; it is not replaced");
        return;
    }
    HostLog::Write(WorkerName(worker->pid) + " " + end + "; starting another");
    Replace();
}

void WorkerPool::CheckMemory(const std::shared_ptr<Worker>& worker) {
    // By default a worker that began with 30 MB may hold 120 MB, while one that began with 10 MB
    // gets the 64 MB floor instead of 40 MB.
    const long bound = recycleBytes_ > 0 ? recycleBytes_ : std::max(4 * worker->startBytes, kRecycleFloorBytes);
    const long resident = ResidentBytes(worker->pid);
    if (resident <= bound) return;
    // Memory that a large document made the worker's heap grow to stays with
    // the process: a fresh worker takes its place, as soon as it is idle.
    HostLog::Write(WorkerName(worker->pid) + " holds " + Megabytes(resident) + " after its job (more than " +
                   Megabytes(bound) + "); starting another in its place");
    CloseLink(*worker);  // the worker's signal to quit
    // Waits for the old process to exit before its successor is launched, so the two do not hold
    // their memory side by side; the loop stands still meanwhile.
    Reap(worker->pid);
    Forget(worker);
    Replace();
}

void WorkerPool::Replace() {
    std::shared_ptr<Worker> replacement = Launch();
    if (!replacement) return;
    Watch(replacement);
    std::weak_ptr<Worker> weak = replacement;
    // Start-up here must not block the loop, so a timer bounds it. The id is cleared when the
    // timer fires, so that nobody cancels a spent timer.
    replacement->startTimer = platform::EventLoop::ForThisThread().AddTimer(kReplacementStartMs, [this, weak] {
        std::shared_ptr<Worker> late = weak.lock();
        if (!late) return;
        late->startTimer = 0;
        if (!late->ready) Abandon(late, "has not started within the time allowed; it is not replaced");
    });
}

void WorkerPool::Abandon(const std::shared_ptr<Worker>& worker, const std::string& why) {
    // Does not rely on the worker's cooperation: it is killed before Reap, which would otherwise
    // wait for as long as a stuck worker runs.
    if (worker->startTimer != 0) platform::EventLoop::ForThisThread().CancelTimer(worker->startTimer);
    worker->startTimer = 0;
    ::kill(worker->pid, SIGKILL);
    CloseLink(*worker);
    Reap(worker->pid);
    HostLog::Write(WorkerName(worker->pid) + " " + why);
    Forget(worker);
}

void WorkerPool::Forget(const std::shared_ptr<Worker>& worker) {
    // The argument must be the caller's own pointer, not a reference to an element of workers_,
    // because remove shifts the elements while it still compares with it.
    workers_.erase(std::remove(workers_.begin(), workers_.end(), worker), workers_.end());
}

void WorkerPool::CloseLink(Worker& worker) {
    if (worker.link < 0) return;
    // The watch goes before the descriptor is closed, since the system may give the same number to
    // the next file opened. With link at -1 a second call does nothing.
    platform::EventLoop::ForThisThread().RemoveWatch(worker.link);
    ::close(worker.link);
    worker.link = -1;
}

void WorkerPool::Stop(int timeoutMs) {
    if (workers_.empty()) return;
    // The closed link is the worker's signal to quit.
    for (const auto& worker : workers_) {
        // Every link is closed before any waiting starts, so the workers wind down at the same
        // time and share one timeout. Timers and watches hold a pointer to the pool and must not
        // outlive it.
        if (worker->startTimer != 0) platform::EventLoop::ForThisThread().CancelTimer(worker->startTimer);
        worker->startTimer = 0;
        CloseLink(*worker);
    }
    const platform::Deadline deadline = platform::Deadline::In(timeoutMs);
    while (!workers_.empty()) {
        for (auto it = workers_.begin(); it != workers_.end();) {
            int status = 0;
            pid_t pid = ::waitpid((*it)->pid, &status, WNOHANG);
            // ECHILD means there is no such child left to wait for, so the entry is dropped as
            // ended too.
            if (pid == (*it)->pid || (pid < 0 && errno == ECHILD)) {
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        // Tested after a full pass, so a timeout of 0, as the destructor uses, still collects the
        // workers that have already ended and never sleeps.
        if (workers_.empty() || deadline.LeftMs() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& worker : workers_)
        HostLog::Write(WorkerName(worker->pid) + " has not ended yet; it ends after the job it runs");
    workers_.clear();
}

}  // namespace host
