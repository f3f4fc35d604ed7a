/*
 * Runs a DDE server in a forked child and steers it from the test process through two pipes. Start
 * blocks on the ready pipe until the child has registered its service and written '1'. The child
 * then runs its event loop, and its callback appends lines to a record file, which the tests read
 * to learn what the server saw. The second pipe is a lifeline: the child watches its read end and
 * exits when the parent's write end closes, so it also ends if the test process dies.
 */
#include "DdeTestServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "loop/EventLoop.h"

namespace testsupport {

std::string DdeFolder(const PrivateEnvironment& environment) { return environment.RuntimeDir() + "/dde"; }

// Sorted, because a directory is listed in no fixed order and tests compare the text. A folder
// that does not exist yet yields an empty string, not an exception.
std::string ListDdeFolder(const PrivateEnvironment& environment) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(DdeFolder(environment), ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += name + "\n";
    return joined;
}

namespace {

// Set in the child after the fork, so each server process has its own path.
std::string g_record;
// The lifelines of the servers started so far: a child closes its copies, so
// that each server ends when the parent closes its own lifeline.
std::set<int> g_lifelines;

void Record(const std::string& line) {
    // Opened, appended and closed for every line. Nothing is held in a buffer, so lines already
    // written survive `_exit` and SIGKILL.
    int fd = ::open(g_record.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
    }
    ::close(fd);
}

std::string TextOf(DWORD instance, HSZ hsz) {
    char text[256] = "";
    DdeQueryStringA(instance, hsz, text, sizeof text, CP_WINANSI);
    return text;
}

// The callback is not told its instance, yet needs it to turn string handles into text.
DWORD g_instance = 0;

HDDEDATA CALLBACK ServerCallback(UINT type, UINT, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                                 ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT: {
            std::string topic = TextOf(g_instance, hsz1);
            Record("connect " + TextOf(g_instance, hsz2) + " " + topic);
            return reinterpret_cast<HDDEDATA>(topic == "refused" ? 0 : 1);
        }
        case XTYP_EXECUTE: {
            DWORD size = 0;
            LPBYTE bytes = DdeAccessData(data, &size);
            if (bytes == nullptr) return nullptr;
            std::string command(reinterpret_cast<char*>(bytes), size);
            DdeUnaccessData(data);
            bool endsWithNul = !command.empty() && command.back() == '\0';
            if (endsWithNul) command.pop_back();
            // Recorded before the command is acted on, so "exit" and "sleep" leave their line too.
            // The size includes the NUL: a command of 40 characters gives "execute 41 nul ...".
            Record("execute " + std::to_string(size) + (endsWithNul ? " nul " : " raw ") + command);
            if (command == "refuse") return nullptr;
            if (command == "busy") return reinterpret_cast<HDDEDATA>(DDE_FBUSY);
            if (command == "exit") ::_exit(0);
            // The number starts behind the six characters of "sleep ": "sleep 500" pauses for 500
            // * 1000 microseconds.
            if (command.rfind("sleep ", 0) == 0)
                ::usleep(static_cast<useconds_t>(std::atoi(command.c_str() + 6)) * 1000);
            return reinterpret_cast<HDDEDATA>(DDE_FACK);
        }
        case XTYP_REQUEST:
        case XTYP_POKE:
            Record(std::string(type == XTYP_POKE ? "poke " : "request ") + TextOf(g_instance, hsz2));
            return nullptr;
        case XTYP_DISCONNECT:
            Record("disconnect");
            return nullptr;
        default:
            return nullptr;
    }
}

[[noreturn]] void RunServer(const std::string& service, int ready, int lifeline) {
    char ok = '0';
    HSZ name = nullptr;
    if (DdeInitializeA(&g_instance, ServerCallback, 0, 0) == DMLERR_NO_ERROR) {
        name = DdeCreateStringHandleA(g_instance, service.c_str(), CP_WINANSI);
        if (DdeNameService(g_instance, name, nullptr, DNS_REGISTER) != nullptr) ok = '1';
    }
    if (::write(ready, &ok, 1) != 1 || ok != '1') ::_exit(1);
    ::close(ready);
    auto& loop = platform::EventLoop::ForThisThread();
    // Nothing is written to this pipe, so the watch fires at the hangup. `_exit` skips the exit
    // handlers and static destructors inherited from the test process.
    loop.AddWatch(lifeline, POLLIN, [](int, short) { ::_exit(0); });
    for (;;) loop.RunOnce(1000);
}

}  // namespace

bool ServerProcess::Start(const std::string& service, const std::string& recordPath) {
    int ready[2];
    int life[2];
    if (::pipe(ready) != 0) return false;
    if (::pipe(life) != 0) return false;
    pid_ = ::fork();
    // The child never leaves this branch, since RunServer does not return; otherwise a second copy
    // of the test program would run on.
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(life[1]);
        for (int other : g_lifelines) ::close(other);
        g_record = recordPath;
        RunServer(service, ready[1], life[0]);
    }
    ::close(ready[1]);
    ::close(life[0]);
    lifeline_ = life[1];
    g_lifelines.insert(lifeline_);
    char ok = '0';
    // The parent has closed its copy of the write end, so a child that dies early makes this read
    // return 0 instead of blocking. A failed fork ends the same way.
    bool started = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    if (!started) Kill();
    return started;
}

// Waits for the child after the signal, so it is gone on return and leaves no zombie. Resetting
// both fields makes a second call, or the destructor afterwards, do nothing.
void ServerProcess::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (lifeline_ >= 0) {
        g_lifelines.erase(lifeline_);
        ::close(lifeline_);
        lifeline_ = -1;
    }
}

// Lets the child exit by itself. The lifeline must close before the wait, because the child runs
// until that hangup and the wait would otherwise not end.
ServerProcess::~ServerProcess() {
    if (lifeline_ >= 0) {
        g_lifelines.erase(lifeline_);
        ::close(lifeline_);
        lifeline_ = -1;
    }
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);  // the child ends when its lifeline closes
        pid_ = -1;
    }
}

}  // namespace testsupport
