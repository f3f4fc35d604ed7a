// A stand-in for the plug-in's side of the exchange, for the driver's tests.
// It registers the service "Norvastel", accepts any topic, checks each execute
// command's form, opens the job file it names and records what it saw.
//
//   driver_fake_plugin --ready FILE --record DIR [--error TEXT] [--refuse] [--hold MS] [--pause]
//
// --ready   written once the service is registered
// --record  for job n (from 1): n.cmd holds the command's bytes as received,
//           n.blk the job block as the file held it when opened
// --error   written into the block's error text
// --refuse  every command is answered as not processed (the file is not opened)
// --hold    keeps the job file open this many milliseconds before answering
// --pause   with the job file open, writes n.paused in DIR and answers only
//           once n.go is there, so that a job is in flight for as long as the
//           test needs
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "FileMap.h"
#include "JobBlock.h"
#include "Win32Api.h"
#include "loop/EventLoop.h"

namespace {

std::string readyFile;
std::string recordDir;
std::string errorText;
bool refuse = false;
bool pause = false;
int holdMs = 0;
int jobCount = 0;
DWORD instance = 0;

void WriteFile(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The job file's path when the command is [norvastel("path")] with its NUL, else empty.
std::string JobPath(const BYTE* data, DWORD size) {
    const std::string head = "[norvastel(\"";
    const std::string tail = "\")]";
    if (size == 0 || data[size - 1] != '\0') return "";
    std::string command(reinterpret_cast<const char*>(data), size - 1);
    if (command.size() <= head.size() + tail.size() || command.compare(0, head.size(), head) != 0 ||
        command.compare(command.size() - tail.size(), tail.size(), tail) != 0)
        return "";
    return command.substr(head.size(), command.size() - head.size() - tail.size());
}

HDDEDATA Execute(HDDEDATA data) {
    DWORD size = 0;
    LPBYTE bytes = DdeAccessData(data, &size);
    int job = ++jobCount;
    std::string base = recordDir + "/" + std::to_string(job);
    WriteFile(base + ".cmd", bytes, size);
    std::string path = bytes ? JobPath(bytes, size) : "";
    if (bytes) DdeUnaccessData(data);
    if (path.empty() || refuse) return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);

    FileMap map;
    if (!map.Open(path.c_str(), sizeof(JobBlock), false, false))
        return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
    WriteFile(base + ".blk", map.view, sizeof(JobBlock));
    if (!errorText.empty()) {
        JobBlock* block = static_cast<JobBlock*>(map.view);
        std::strncpy(block->errorText, errorText.c_str(), sizeof block->errorText - 1);
    }
    if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    if (pause) {
        WriteFile(base + ".paused", "", 0);
        // Bounded, well past any wait of a test, so that a test that never
        // lets the job go does not leave the plug-in waiting for ever.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!std::ifstream(base + ".go") && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    map.Close();
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT:
            return reinterpret_cast<HDDEDATA>(TRUE);
        case XTYP_EXECUTE:
            return Execute(data);
        default:
            return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--refuse") {
            refuse = true;
            continue;
        }
        if (option == "--pause") {
            pause = true;
            continue;
        }
        if (option == "--ready") readyFile = value;
        if (option == "--record") recordDir = value;
        if (option == "--error") errorText = value;
        if (option == "--hold") holdMs = std::atoi(value);
        ++i;
    }
    if (readyFile.empty() || recordDir.empty()) {
        std::fprintf(
            stderr,
            "usage: driver_fake_plugin --ready FILE --record DIR [--error TEXT] [--refuse] [--hold MS] "
            "[--pause]\n");
        return 2;
    }
    if (DdeInitializeA(&instance, Callback, 0, 0) != DMLERR_NO_ERROR) {
        std::fprintf(stderr, "fake plug-in: DdeInitializeA failed\n");
        return 1;
    }
    HSZ service = DdeCreateStringHandleA(instance, "Norvastel", CP_WINANSI);
    if (!DdeNameService(instance, service, nullptr, DNS_REGISTER)) {
        std::fprintf(stderr, "fake plug-in: DdeNameService failed\n");
        return 1;
    }
    WriteFile(readyFile, "ready", 5);
    // Runs until the test ends it with SIGTERM.
    for (;;) platform::EventLoop::ForThisThread().RunOnce(-1);
}
