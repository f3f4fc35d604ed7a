// The round trip of one execute transaction through the DDE layer, against a
// bare ping-pong of the same payload over a Unix-domain socket pair, measured
// in the same run. Prints the time of each and their ratio.
//
//   bench_dde [round trips per sample, default 4000]
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Win32Api.h"
#include "loop/EventLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kCommand = "[norvastel(\"/tmp/nv1A2B.tmp\")]";

HDDEDATA CALLBACK Acknowledge(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    if (type == XTYP_CONNECT) return reinterpret_cast<HDDEDATA>(1);
    if (type == XTYP_EXECUTE) return reinterpret_cast<HDDEDATA>(DDE_FACK);
    return nullptr;
}

// Pins the calling process to one CPU. The client runs on one CPU and both of
// its peers on another, so that neither peer gains from a luckier placement.
int g_clientCpu = -1;
int g_peerCpu = -1;

void PinTo(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

void ChooseCpus() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (g_clientCpu < 0) {
            g_clientCpu = cpu;
        } else {
            g_peerCpu = cpu;
            break;
        }
    }
    if (g_peerCpu < 0) g_peerCpu = g_clientCpu;
}

// A DDE server in a child process; it ends when the lifeline closes.
pid_t StartDdeServer(int* lifeline) {
    int ready[2];
    int life[2];
    if (::pipe(ready) != 0 || ::pipe(life) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        PinTo(g_peerCpu);
        ::close(ready[0]);
        ::close(life[1]);
        DWORD instance = 0;
        char ok = '0';
        if (DdeInitializeA(&instance, Acknowledge, 0, 0) == DMLERR_NO_ERROR) {
            HSZ name = DdeCreateStringHandleA(instance, "NvBench", CP_WINANSI);
            if (DdeNameService(instance, name, nullptr, DNS_REGISTER) != nullptr) ok = '1';
        }
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        auto& loop = platform::EventLoop::ForThisThread();
        loop.AddWatch(life[0], POLLIN, [](int, short) { ::_exit(0); });
        for (;;) loop.RunOnce(-1);
    }
    ::close(ready[1]);
    ::close(life[0]);
    char ok = '0';
    if (::read(ready[0], &ok, 1) != 1 || ok != '1') return -1;
    ::close(ready[0]);
    *lifeline = life[1];
    return pid;
}

// A child that answers every packet on its end of the pair with a 4-byte word.
pid_t StartEcho(int* clientEnd) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        PinTo(g_peerCpu);
        ::close(pair[0]);
        char buffer[4096];
        for (;;) {
            ssize_t got = ::recv(pair[1], buffer, sizeof buffer, 0);
            if (got <= 0) ::_exit(0);
            unsigned ack = DDE_FACK;
            if (::send(pair[1], &ack, sizeof ack, MSG_NOSIGNAL) != sizeof ack) ::_exit(0);
        }
    }
    ::close(pair[1]);
    *clientEnd = pair[0];
    return pid;
}

double NanosecondsPerRoundTrip(Clock::time_point start, int count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

double TimeDde(HCONV conversation, int count) {
    std::vector<BYTE> data(kCommand.begin(), kCommand.end());
    data.push_back(0);
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (DdeClientTransaction(data.data(), static_cast<DWORD>(data.size()), conversation, nullptr, 0,
                                 XTYP_EXECUTE, 10000, nullptr) == nullptr) {
            std::fprintf(stderr, "bench_dde: execute failed\n");
            std::exit(1);
        }
    }
    return NanosecondsPerRoundTrip(start, count);
}

double TimeBare(int fd, int count) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        unsigned ack = 0;
        if (::send(fd, kCommand.c_str(), kCommand.size() + 1, MSG_NOSIGNAL) < 0 ||
            ::recv(fd, &ack, sizeof ack, 0) != sizeof ack) {
            std::fprintf(stderr, "bench_dde: ping-pong failed\n");
            std::exit(1);
        }
    }
    return NanosecondsPerRoundTrip(start, count);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 4000;
    if (count <= 0) count = 4000;
    const int kSamples = 21;

    // A private runtime folder, so that the bench meets no other server.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/nv-bench-dde-XXXXXX";
    std::vector<char> root(pattern.begin(), pattern.end());
    root.push_back('\0');
    if (::mkdtemp(root.data()) == nullptr) return 1;
    ::setenv("XDG_RUNTIME_DIR", root.data(), 1);

    ChooseCpus();
    PinTo(g_clientCpu);
    int lifeline = -1;
    int echoFd = -1;
    pid_t server = StartDdeServer(&lifeline);
    pid_t echo = StartEcho(&echoFd);
    if (server < 0 || echo < 0) {
        std::fprintf(stderr, "bench_dde: cannot start the peers\n");
        return 1;
    }

    DWORD client = 0;
    DdeInitializeA(&client, Acknowledge, APPCMD_CLIENTONLY, 0);
    HSZ service = DdeCreateStringHandleA(client, "NvBench", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(client, "control", CP_WINANSI);
    HCONV conversation = DdeConnect(client, service, topic, nullptr);
    if (conversation == nullptr) {
        std::fprintf(stderr, "bench_dde: cannot connect\n");
        return 1;
    }

    // Warm up, then alternate short samples of the two so that both see the
    // same load on the machine; the medians are compared.
    TimeDde(conversation, count / 10 + 1);
    TimeBare(echoFd, count / 10 + 1);
    std::vector<double> dde;
    std::vector<double> bare;
    for (int round = 0; round < kSamples; ++round) {
        dde.push_back(TimeDde(conversation, count));
        bare.push_back(TimeBare(echoFd, count));
    }
    double ddeNs = Median(dde);
    double bareNs = Median(bare);
    std::printf("payload: %zu bytes, %d round trips per sample, median of %d samples\n", kCommand.size() + 1,
                count, kSamples);
    std::printf("client on CPU %d, both peers on CPU %d\n", g_clientCpu, g_peerCpu);
    std::printf("bare Unix-socket ping-pong: %8.0f ns per round trip\n", bareNs);
    std::printf("DDE execute transaction:    %8.0f ns per round trip\n", ddeNs);
    std::printf("ratio DDE / bare: %.2f (target <= 1.50)\n", ddeNs / bareNs);

    DdeDisconnect(conversation);
    DdeFreeStringHandle(client, service);
    DdeFreeStringHandle(client, topic);
    DdeUninitialize(client);
    ::close(echoFd);
    ::close(lifeline);
    ::waitpid(server, nullptr, 0);
    ::waitpid(echo, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(root.data(), ignored);
    return 0;
}
