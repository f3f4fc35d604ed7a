#include "TempFolderChoice.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix/Win32Files.h"

namespace {

const long kTmpfsMagic = 0x01021994;
const long kRamfsMagic = 0x858458f6;

// A folder that only this user may enter or change: a folder, not a link,
// owned by the user; mode is the permission bits that it must have exactly
// (0 for any that no other user may write).
bool IsPrivateFolder(const std::string& path, mode_t mode) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid()) return false;
    const mode_t bits = status.st_mode & 07777;
    return mode != 0 ? bits == mode : (bits & (S_IWGRP | S_IWOTH)) == 0;
}

// True when the folder lies on a file system kept in memory, whose files
// never reach a disk.
bool InMemory(const std::string& path) {
    struct statfs status {};
    if (statfs(path.c_str(), &status) != 0) return false;
    const long type = static_cast<long>(status.f_type);
    return type == kTmpfsMagic || type == kRamfsMagic;
}

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder made 0700 when missing and used only when it is then a 0700
// folder of the user; anything else in its place is left as it was.
bool MakePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(folder, 0700);
}

// "temp" in the user's runtime folder, when that is the user's own and in memory.
std::string RuntimeTempFolder(const char* runtime) {
    if (runtime == nullptr || runtime[0] != '/') return std::string();
    const std::string base = WithoutTrailingSeparators(runtime);
    if (!IsPrivateFolder(base, 0) || !InMemory(base)) return std::string();
    const std::string folder = base + (base == "/" ? "temp" : "/temp");
    return MakePrivateFolder(folder) ? folder : std::string();
}

// The user's own folder in the shared memory folder.
std::string SharedMemoryFolder(const char* sharedMemory) {
    if (sharedMemory == nullptr || sharedMemory[0] != '/') return std::string();
    struct stat status {};
    if (lstat(sharedMemory, &status) != 0 || !S_ISDIR(status.st_mode) || !InMemory(sharedMemory))
        return std::string();
    const std::string folder = SharedMemoryTempFolder(sharedMemory);
    return MakePrivateFolder(folder) ? folder : std::string();
}

}  // namespace

std::string SharedMemoryTempFolder(const char* sharedMemory) {
    const std::string base = WithoutTrailingSeparators(sharedMemory);
    return base + (base == "/" ? "" : "/") + "norvastel-" + std::to_string(getuid());
}

std::string ChooseTempFolder(const TempFolderPlaces& places) {
    std::string folder = RuntimeTempFolder(places.runtime);
    if (folder.empty()) folder = SharedMemoryFolder(places.sharedMemory);
    if (folder.empty() && places.tmpDir != nullptr) folder = places.tmpDir;
    if (folder.empty()) folder = "/tmp";
    if (folder.front() != '/') {
        // A relative TMPDIR: temporary names go to other processes (the
        // host), which run in other folders, so they are made full.
        const DWORD needed = GetFullPathNameA(folder.c_str(), 0, nullptr, nullptr);
        if (needed == 0) return std::string();
        std::string full(needed, '\0');
        const DWORD length = GetFullPathNameA(folder.c_str(), needed, &full[0], nullptr);
        if (length == 0 || length >= needed) return std::string();
        full.resize(length);
        folder = full;
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}
