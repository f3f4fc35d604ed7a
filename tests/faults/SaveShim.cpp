// Loaded into the host with LD_PRELOAD by the tests of shared files, to stand
// in for what a test cannot arrange otherwise:
//   NV_TEST_NO_TMPFILE=1      open(O_TMPFILE) fails with EOPNOTSUPP, as on
//                             NFS, SMB and FUSE mounts;
//   NV_TEST_NO_LEASE=1        fcntl(F_SETLEASE) fails with EINVAL, as on
//                             file systems without leases;
//   NV_TEST_PAUSE_DIR=folder  while folder/armed exists, the next fsync of a
//   NV_TEST_PAUSE_TREE=tree   regular file under tree (the save's new file,
//                             just before its rename) removes it, writes
//                             folder/paused (the pid and the file) and waits
//                             until folder/go exists, so that the test can
//                             act in the middle of a save. When armed holds
//                             a number N, the Nth such fsync pauses (counted
//                             across every process that has the shim: a
//                             host and its workers);
//   NV_TEST_PAUSE_JOB=1       with NV_TEST_PAUSE_DIR instead of the tree: the
//                             pause comes at the creation of the first job
//                             file (nv*.tmp), which the driver makes once
//                             its walk has listed every file and before
//                             any job opens one.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool NoUnnamedFiles(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE && std::getenv("NV_TEST_NO_TMPFILE") != nullptr;
}

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, int))
               : 0;
}

template <typename Call>
Call Next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

// True when this flush is the one to pause at: armed is then removed. Until
// then, the number it holds goes down by one.
bool CountDown(const std::string& armed) {
    const int fd = Next<int (*)(const char*, int, ...)>("open")(armed.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool now = false;
    if (flock(fd, LOCK_EX) == 0) {
        char text[32] = {};
        const ssize_t got = pread(fd, text, sizeof text - 1, 0);
        const long left = got > 0 ? std::strtol(text, nullptr, 10) : 1;
        if (left > 1) {
            const std::string rest = std::to_string(left - 1);
            const bool rewritten = ftruncate(fd, 0) == 0 && pwrite(fd, rest.data(), rest.size(), 0) > 0;
            (void)rewritten;
        } else {
            // Whoever locked the file after its removal finds it gone, so only one flush pauses.
            struct stat byName, held;
            now = stat(armed.c_str(), &byName) == 0 && fstat(fd, &held) == 0 && byName.st_ino == held.st_ino &&
                  unlink(armed.c_str()) == 0;
        }
    }
    close(fd);
    return now;
}

// Counts the pause down (CountDown), writes folder/paused (the pid and
// what), and waits until folder/go exists. Nothing when the pause is not
// armed, or not yet due.
void Stop(const char* folder, const std::string& what) {
    if (!CountDown(std::string(folder) + "/armed")) return;
    // Written under another name and renamed, so that the test never reads half of it.
    const std::string notePath = std::string(folder) + "/paused";
    const int note = open((notePath + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (note >= 0) {
        const std::string text = std::to_string(getpid()) + "\n" + what + "\n";
        const ssize_t written = write(note, text.data(), text.size());
        (void)written;
        close(note);
        rename((notePath + ".new").c_str(), notePath.c_str());
    }
    const std::string go = std::string(folder) + "/go";
    for (int waited = 0; waited < 120000 && access(go.c_str(), F_OK) != 0; waited += 5) usleep(5000);
}

void PauseAtFlush(int fd) {
    const char* folder = std::getenv("NV_TEST_PAUSE_DIR");
    const char* tree = std::getenv("NV_TEST_PAUSE_TREE");
    if (folder == nullptr || tree == nullptr) return;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
    char target[4096];
    const ssize_t size = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (size <= 0) return;
    target[size] = '\0';
    if (std::strncmp(target, tree, std::strlen(tree)) != 0) return;
    Stop(folder, target);
}

void PauseAtJobFile(const char* path, int flags) {
    const char* folder = std::getenv("NV_TEST_PAUSE_DIR");
    if (folder == nullptr || std::getenv("NV_TEST_PAUSE_JOB") == nullptr) return;
    if ((flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
    const char* slash = std::strrchr(path, '/');
    const std::string name = slash != nullptr ? slash + 1 : path;
    if (name.rfind("nv", 0) != 0 || name.size() < 6 || name.compare(name.size() - 4, 4, ".tmp") != 0) return;
    Stop(folder, path);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (NoUnnamedFiles(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    PauseAtJobFile(path, flags);
    return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (NoUnnamedFiles(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    PauseAtJobFile(path, flags);
    return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (NoUnnamedFiles(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (NoUnnamedFiles(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<int (*)(int, const char*, int, ...)>("openat64")(folder, path, flags, mode);
}

// fcntl's third argument is an int or a pointer: passed on as a pointer-sized value.
int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (command == F_SETLEASE && std::getenv("NV_TEST_NO_LEASE") != nullptr) {
        errno = EINVAL;
        return -1;
    }
    return Next<int (*)(int, int, ...)>("fcntl")(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (command == F_SETLEASE && std::getenv("NV_TEST_NO_LEASE") != nullptr) {
        errno = EINVAL;
        return -1;
    }
    return Next<int (*)(int, int, ...)>("fcntl64")(fd, command, argument);
}

int fsync(int fd) {
    PauseAtFlush(fd);
    return Next<int (*)(int)>("fsync")(fd);
}

}  // extern "C"
