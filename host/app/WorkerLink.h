// A worker host's side of its link to the host that started it: it tells the
// host when it is ready and when it begins and ends serving a client, and it
// quits when the host is gone, however the host ended. The link is a channel
// of the platform's local IPC (a packet socket): each message is one packet
// of the channel's versioned framing, its payload one byte.
#pragma once

namespace host {

class MainLoop;

// What a worker tells its host, the payload of one message each.
constexpr char kWorkerReady = 'R';
constexpr char kWorkerBusy = 'B';
constexpr char kWorkerIdle = 'I';

class WorkerLink {
public:
    // fd: the worker's end of the link (from --worker-of). The link's hang-up
    // ends the loop after the turn it comes in, so a job running then is
    // finished; so does a host that speaks another version of the channel.
    WorkerLink(int fd, MainLoop& loop);
    ~WorkerLink();
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    // True when fd is a packet socket, as the link from a host is.
    static bool IsLink(int fd);

    // Tells the host that the plug-ins are loaded and their DDE services registered.
    void SayReady();
    // Tells the host when the worker's DDE servers gain their first client or
    // lose their last one; called after each turn of the loop.
    void Update();

private:
    void Say(char what);

    int fd_;
    bool busy_ = false;
};

}  // namespace host
