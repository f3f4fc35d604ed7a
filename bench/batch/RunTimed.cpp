// bench_batch_timed: runs a command and prints how long it took and, with
// --first, how long until FILE was replaced (a safe save renames a new file
// over it, so its inode changes). Polls every quarter of a millisecond.
//
//   bench_batch_timed [--first FILE] -- COMMAND [ARGS...]
// Prints "elapsed SECONDS" and, with --first, "first SECONDS" (or "first none"),
// and ends with the command's exit status.
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool Identity(const std::string& path, dev_t& device, ino_t& inode) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string first;
    int at = 1;
    if (at + 1 < argc && std::strcmp(argv[at], "--first") == 0) {
        first = argv[at + 1];
        at += 2;
    }
    if (at >= argc || std::strcmp(argv[at], "--") != 0 || at + 1 >= argc) {
        std::fprintf(stderr, "usage: bench_batch_timed [--first FILE] -- COMMAND [ARGS...]\n");
        return 2;
    }
    std::vector<char*> command(argv + at + 1, argv + argc);
    command.push_back(nullptr);

    dev_t device = 0;
    ino_t inode = 0;
    bool watching = !first.empty() && Identity(first, device, inode);
    double firstSeconds = -1;

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(command[0], command.data());
        std::perror(command[0]);
        _exit(127);
    }
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, watching ? WNOHANG : 0);
        if (done == child) break;
        if (done < 0) {
            std::perror("waitpid");
            return 2;
        }
        dev_t nowDevice = 0;
        ino_t nowInode = 0;
        if (Identity(first, nowDevice, nowInode) && (nowDevice != device || nowInode != inode)) {
            firstSeconds = Since(start);
            watching = false;
            continue;
        }
        const timespec pause{0, 250000};
        nanosleep(&pause, nullptr);
    }
    const double elapsed = Since(start);
    if (watching) {
        // Replaced between the last poll and the command's end.
        dev_t nowDevice = 0;
        ino_t nowInode = 0;
        if (Identity(first, nowDevice, nowInode) && (nowDevice != device || nowInode != inode)) firstSeconds = elapsed;
    }
    std::printf("elapsed %.6f\n", elapsed);
    if (!first.empty()) {
        if (firstSeconds >= 0) {
            std::printf("first %.6f\n", firstSeconds);
        } else {
            std::printf("first none\n");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
