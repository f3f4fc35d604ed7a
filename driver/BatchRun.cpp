#include "BatchRun.h"

#include <cstring>
#include <utility>

#include "CDriverApp.h"
#include "DdeEventWait.h"
#include "JobProtocol.h"
#include "StartOrder.h"
#include "TextList.h"
#include "TimeOut.h"
#include "WinDDE.h"

namespace {

// The longest single wait: the loop looks at the time-outs at least this often.
const DWORD kLongestWaitMs = 1000;

}  // namespace

BatchRun* BatchRun::active_ = nullptr;

BatchRun::BatchRun(CDriverApp& app, DWORD instance, int jobs)
    : app_(app), instance_(instance), jobs_(jobs) {
    active_ = this;
}

BatchRun::~BatchRun() {
    // Only an escaping exception leaves jobs in flight: their files go all the
    // same, once the hosts let go of them; their lines are not logged.
    std::vector<std::string> unused;
    app_.KeepLogLines(&unused);
    for (Server& server : servers_) {
        if (server.entry < 0) continue;
        ForgetTransaction(server);
        app_.ReadBackJob(server.job, true);
        server.entry = -1;
    }
    app_.KeepLogLines(nullptr);
    Disconnect();
    active_ = nullptr;
}

void BatchRun::Notify(UINT type, HCONV conversation, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2) {
    if (!active_ || (type != XTYP_XACT_COMPLETE && type != XTYP_DISCONNECT)) return;
    active_->events_.push_back(Event{type, conversation, data != nullptr, static_cast<DWORD>(data1), data2});
}

bool BatchRun::Connect() {
    if (OpenConversations()) return true;
    app_.Log("Error: cannot connect to DDE Server: %s", connectError_);
    Disconnect();
    return false;
}

bool BatchRun::OpenConversations() {
    oneAtATime_ = true;
    if (jobs_ > 1 && OpenList()) {
        oneAtATime_ = servers_.size() == 1;
        return true;
    }
    // -j 1, or a list that no server joined (a DDE library may reach a
    // server by DdeConnect alone): one conversation.
    single_.reset(new WinDDE);
    if (!single_->Connect(instance_, kJobServiceName, kJobTopicName)) {
        connectError_ = single_->LastErrorText();
        return false;
    }
    servers_.emplace_back();
    servers_.back().conversation = single_->Conversation();
    return true;
}

bool BatchRun::OpenList() {
    HSZ service = DdeCreateStringHandleA(instance_, kJobServiceName, CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance_, kJobTopicName, CP_WINANSI);
    list_ = DdeConnectList(instance_, service, topic, nullptr, nullptr);
    if (service != nullptr) DdeFreeStringHandle(instance_, service);
    if (topic != nullptr) DdeFreeStringHandle(instance_, topic);
    if (list_ == nullptr) return false;
    for (HCONV conversation = DdeQueryNextServer(list_, nullptr); conversation != nullptr;
         conversation = DdeQueryNextServer(list_, conversation)) {
        servers_.emplace_back();
        servers_.back().conversation = conversation;
    }
    if (!servers_.empty()) return true;
    DdeDisconnectList(list_);
    list_ = nullptr;
    return false;
}

bool BatchRun::Reconnect() {
    Disconnect();
    app_.ActivateHost();
    return Connect();
}

void BatchRun::Disconnect() {
    if (list_ != nullptr) DdeDisconnectList(list_);
    list_ = nullptr;
    if (single_) single_->Disconnect();
    single_.reset();
    servers_.clear();
    events_.clear();
}

bool BatchRun::AnyServer() const {
    for (const Server& server : servers_)
        if (server.conversation != nullptr) return true;
    return false;
}

BatchRun::Server* BatchRun::IdleServer() {
    for (Server& server : servers_)
        if (server.conversation != nullptr && server.entry < 0) return &server;
    return nullptr;
}

BatchRun::Server* BatchRun::ServerOf(HCONV conversation) {
    for (Server& server : servers_)
        if (server.conversation != nullptr && server.conversation == conversation) return &server;
    return nullptr;
}

int BatchRun::Run(const TextList& files, const TextList& jobPaths) {
    std::vector<EntryIdentity> identities;
    std::vector<unsigned long long> sizes;
    std::vector<std::string_view> folders;  // views into the job paths, which the run keeps
    TextList::Iterator jobPath = jobPaths.Begin();
    for (TextList::Iterator it = files.Begin(); it != files.End(); ++it, ++jobPath) {
        paths_.push_back(it->Text());
        jobPaths_.push_back(jobPath->Text());
        unsigned long long size = 0;
        identities.push_back(IdentityOf(jobPath->Text(), size));
        sizes.push_back(size);
        if (jobs_ > 1) folders.push_back(FolderOf(jobPath->Text()));
    }
    queue_.reset(new JobQueue(std::move(identities), StartOrder(sizes, folders, jobs_)));
    if (oneAtATime_) queue_->UseListOrder();

    for (;;) {
        // Asked to stop (an interrupt, or the log's reader gone, which the
        // writing of the due lines finds): the jobs in flight finish, no
        // other starts.
        WriteDueLines();
        if (app_.StopRequested()) queue_->EndRun();
        StartJobs();
        WriteDueLines();
        if (app_.StopRequested()) queue_->EndRun();
        if (queue_->Done()) break;
        if (queue_->InFlight() == 0) {
            // Nothing in flight and files to go: every server is gone. The
            // host is started again, once for each time this happens; a
            // batch whose host cannot come back is broken off rather than
            // logged to its end as failed files.
            if (!AnyServer() && !Reconnect()) return 1;
            if (oneAtATime_) queue_->UseListOrder();
            continue;
        }
        WaitForDdeEvents(WaitMs());
        HandleEvents();
        // One at a time: the wait for the host to let go of the job file
        // may be long, and answers that came meanwhile are taken first.
        ExpireOne();
    }
    return queue_->Ending() ? 1 : 0;
}

void BatchRun::StartJobs() {
    while (queue_->InFlight() < jobs_) {
        // Files dealt with without a job (a listing, a refused path) follow
        // one another here: each looks whether the run was asked to stop.
        if (app_.StopRequested()) {
            queue_->EndRun();
            return;
        }
        Server* server = IdleServer();
        if (!server) return;
        const int entry = queue_->Start();
        if (entry < 0) return;
        StartJob(*server, entry);
    }
}

void BatchRun::StartJob(Server& server, int entry) {
    server.entry = entry;
    server.lines.clear();
    LogFor(server);
    app_.Log("%s", paths_[entry]);
    const JobPrepared prepared = app_.PrepareJob(paths_[entry], jobPaths_[entry], server.job);
    if (prepared != JobPrepared::kReady) {
        app_.KeepLogLines(nullptr);
        queue_->Finish(entry, std::move(server.lines), prepared == JobPrepared::kEndsRun);
        server.lines.clear();
        server.entry = -1;
        return;
    }
    app_.KeepLogLines(nullptr);
    char command[kJobCommandSize];
    MakeJobCommand(server.job, command);
    const DWORD length = static_cast<DWORD>(std::strlen(command)) + 1;  // the NUL goes too
    // Every execute is asynchronous, however many are in flight: the run's
    // clock ends the one past its time.
    DWORD transaction = 0;
    HDDEDATA started = DdeClientTransaction(reinterpret_cast<LPBYTE>(command), length, server.conversation,
                                            nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction);
    if (started == nullptr) {
        const UINT error = DdeGetLastError(instance_);
        EndJob(server, error);
        if (error == DMLERR_SERVER_DIED || error == DMLERR_NO_CONV_ESTABLISHED) Drop(server);
        return;
    }
    server.transaction = transaction;
    server.due = Clock::now() + std::chrono::milliseconds(ExecuteWait(app_.TimeOut()));
}

void BatchRun::ForgetTransaction(Server& server) {
    // All of the conversation's transactions, which is the one in flight:
    // Wine's DDEML keeps an asynchronous transaction queued on its
    // conversation after XTYP_XACT_COMPLETE until it is abandoned, and
    // matches the next answer against it (so the next execute never
    // completes); and it does not find a transaction by the identifier
    // DdeClientTransaction gave for it. Windows' DDEML and ours have nothing
    // left to abandon once the answer came. (A null conversation would
    // abandon those of every conversation.)
    if (server.conversation != nullptr) DdeAbandonTransaction(instance_, server.conversation, 0);
}

void BatchRun::LogFor(Server& server) {
    if (!oneAtATime_) {
        app_.KeepLogLines(&server.lines);
        return;
    }
    app_.WriteKeptLines(server.lines);
    server.lines.clear();
    app_.KeepLogLines(nullptr);
}

void BatchRun::EndJob(Server& server, UINT failure) {
    LogFor(server);
    if (failure != DMLERR_NO_ERROR) {
        server.job.executeError = DdeErrorText(failure);
        app_.Log("Error: cannot execute DDE Command: %s", server.job.executeError.c_str());
    }
    const bool goesOn = app_.ReadBackJob(server.job, failure == DMLERR_EXECACKTIMEOUT);
    app_.KeepLogLines(nullptr);
    queue_->Finish(server.entry, std::move(server.lines), !goesOn);
    server.lines.clear();
    server.entry = -1;
}

void BatchRun::Drop(Server& server) {
    if (server.conversation != nullptr) DdeDisconnect(server.conversation);
    server.conversation = nullptr;
}

void BatchRun::HandleEvents() {
    std::vector<Event> events;
    events.swap(events_);
    for (const Event& event : events) {
        Server* server = ServerOf(event.conversation);
        if (!server) continue;
        if (event.type == XTYP_DISCONNECT) {
            // The host died: its job failed as a serial run's job fails then,
            // and the other servers go on.
            if (server->entry >= 0) EndJob(*server, DMLERR_SERVER_DIED);
            Drop(*server);
            continue;
        }
        if (server->entry < 0 || server->transaction != event.transaction) continue;
        ForgetTransaction(*server);
        UINT failure = DMLERR_NO_ERROR;
        if (!event.acknowledged) failure = (event.status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
        EndJob(*server, failure);
    }
}

bool BatchRun::ExpireOne() {
    const Clock::time_point now = Clock::now();
    for (Server& server : servers_) {
        if (server.conversation == nullptr || server.entry < 0 || now < server.due) continue;
        ForgetTransaction(server);
        EndJob(server, DMLERR_EXECACKTIMEOUT);
        return true;
    }
    return false;
}

DWORD BatchRun::WaitMs() const {
    const Clock::time_point now = Clock::now();
    DWORD wait = kLongestWaitMs;
    for (const Server& server : servers_) {
        if (server.conversation == nullptr || server.entry < 0) continue;
        if (server.due <= now) return 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(server.due - now).count() + 1;
        if (left < static_cast<long long>(wait)) wait = static_cast<DWORD>(left);
    }
    return wait;
}

void BatchRun::WriteDueLines() { app_.WriteKeptLines(queue_->TakeLogLines()); }
