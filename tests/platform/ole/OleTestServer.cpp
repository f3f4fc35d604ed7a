// A small local automation server for the activation tests. Its behaviour is
// chosen by its first argument; it appends what happens to it to the file
// named by NV_OLE_TEST_LOG, one event a line.
//
//   ole_test_server <mode> <clsid> [-Embedding]
//   ole_test_server --regserver <progid> <clsid> | --unregserver <progid>
//
// Modes: serve (quits after a short idle time without clients), slow (serve,
// ready only after a pause), linger (serve, but after its revoke it takes
// two seconds to end), crash (killed before it is ready), exit (exits before
// it is ready), hang (never gets ready), vanish (ready, then exits at once),
// vanish-once (vanish the first time it is started, serve after that).
// Its object's method Busy <ms> holds the server's thread for that long, as a
// long job holds the PDF host's.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "loop/EventLoop.h"
#include "ole/Automation.h"
#include "ole/ClassRegistry.h"
#include "ole/Guid.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kIdleQuit = std::chrono::milliseconds(300);
constexpr auto kLifetime = std::chrono::seconds(40);

void Log(const std::string& line) {
    const char* path = std::getenv("NV_OLE_TEST_LOG");
    if (path == nullptr) return;
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int Serve(const CLSID& clsid, bool linger) {
    HRESULT hr = platform::OleServer::RegisterClassObject(clsid, [](const std::string& method, const std::string& arg) {
        Log("call " + method + " " + arg);
        if (method == "Ping") return S_OK;
        if (method == "Busy") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg.c_str())));
            Log("not busy");
            return S_OK;
        }
        if (method == "Fail") return E_FAIL;
        if (method == "Throw") throw std::runtime_error("handler failed");
        if (method == "ClientCount") return static_cast<HRESULT>(platform::OleServer::ClientCount());
        return DISP_E_UNKNOWNNAME;
    });
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "register-failed %08X", static_cast<unsigned>(hr));
        Log(text);
        return 2;
    }
    Log("ready");

    Clock::time_point idleSince = Clock::now();
    platform::OleServer::OnLastClientGone([&idleSince] {
        Log("last-client-gone");
        idleSince = Clock::now();
    });
    const Clock::time_point start = Clock::now();
    bool revoked = false;
    while (Clock::now() - start < kLifetime) {
        platform::EventLoop::ForThisThread().RunOnce(50);
        if (platform::OleServer::ClientCount() > 0 || Clock::now() - idleSince < kIdleQuit) continue;
        if (!revoked) {
            platform::OleServer::RevokeClassObject();
            revoked = true;
        }
        // A client that got in before the revoke is served until it leaves.
        if (platform::OleServer::ClientCount() == 0) break;
    }
    platform::OleServer::RevokeClassObject();
    if (linger) {
        Log("lingering");
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    Log("quit");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line = "start " + std::to_string(::getpid());
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    Log(line);

    if (argc == 4 && std::strcmp(argv[1], "--regserver") == 0) {
        CLSID clsid{};
        if (!platform::ParseGuid(argv[3], &clsid)) return 2;
        char self[4096];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 2;
        self[n] = '\0';
        return platform::ClassRegistry::Register(argv[2], clsid, self, {"serve", argv[3]}) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--unregserver") == 0)
        return platform::ClassRegistry::Unregister(argv[2]) ? 0 : 1;

    if (argc < 3) return 2;
    std::string mode = argv[1];
    CLSID clsid{};
    if (!platform::ParseGuid(argv[2], &clsid)) return 2;

    if (mode == "crash") ::kill(::getpid(), SIGKILL);
    if (mode == "exit") return 3;
    if (mode == "hang") {
        std::this_thread::sleep_for(kLifetime);
        return 0;
    }
    if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (mode == "vanish-once") {
        const char* log = std::getenv("NV_OLE_TEST_LOG");
        std::string marker = std::string(log != nullptr ? log : "/nonexistent") + ".vanished";
        if (!FileExists(marker)) {
            std::ofstream(marker) << "1\n";
            mode = "vanish";
        }
    }
    if (mode == "vanish") {
        // Says it is ready, then goes away before any client is served.
        platform::OleServer::RegisterClassObject(clsid, [](const std::string&, const std::string&) { return S_OK; });
        Log("vanish");
        ::_exit(0);
    }
    return Serve(clsid, mode == "linger");
}
