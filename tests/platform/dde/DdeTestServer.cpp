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

std::string g_record;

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

// In the server's process: registers the service; 0 when it did.
uint32_t Register(const std::string& service) {
    if (DdeInitializeA(&g_instance, ServerCallback, 0, 0) != DMLERR_NO_ERROR) return 1;
    HSZ name = DdeCreateStringHandleA(g_instance, service.c_str(), CP_WINANSI);
    return DdeNameService(g_instance, name, nullptr, DNS_REGISTER) != nullptr ? 0 : 1;
}

// Serves until the parent releases the server.
[[noreturn]] void Serve(int released) {
    auto& loop = platform::EventLoop::ForThisThread();
    loop.AddWatch(released, POLLIN, [](int, short) { ::_exit(0); });
    for (;;) loop.RunOnce(1000);
}

}  // namespace

bool ServerProcess::Start(const std::string& service, const std::string& recordPath) {
    process_ = std::make_unique<OtherProcess>(
        [&] {
            g_record = recordPath;
            return Register(service);
        },
        [] {}, Serve);
    if (process_->Result() == 0) return true;
    Kill();
    return false;
}

void ServerProcess::Kill() {
    if (process_) process_->Kill();
    process_.reset();
}

}  // namespace testsupport
