#include "StaleJobFiles.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "JobBlock.h"
#include "JobBlockFile.h"
#include "JobFileLocks.h"
#include "Win32Api.h"

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "nv", one to four upper-case hex digits, ".tmp": the names the driver's
// temporary files get.
bool HasJobFileName(const char* name) {
    if (std::strncmp(name, "nv", 2) != 0) return false;
    const char* digits = name + 2;
    size_t count = 0;
    while (IsHexDigit(digits[count])) ++count;
    return count >= 1 && count <= 4 && std::strcmp(digits + count, ".tmp") == 0;
}

// The header test of IsJobBlockFile, the plug-in's, on a descriptor.
bool HasBlockHeader(int fd) {
    unsigned char header[kJobBlockHeaderSize];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    return IsJobBlockHeader(header);
}

// Removes folder/name when it is a stale job file. The file is opened first
// and every check made on what was opened; the removal lock keeps everyone
// else out until the name, checked again to be that same file, is gone.
void RemoveIfStale(int folder, const char* name) {
    const int fd = openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat opened {};
    const bool candidate = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == getuid() &&
                           opened.st_nlink == 1 && opened.st_size == static_cast<off_t>(kJobBlockSize) &&
                           jobfiles::TakeRemovalLock(fd) && HasBlockHeader(fd);
    struct stat named {};
    if (candidate && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        unlinkat(folder, name, 0);
    }
    close(fd);
}

}  // namespace

void RemoveStaleJobFiles() {
    char folderPath[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof folderPath, folderPath);
    if (length == 0 || length >= sizeof folderPath) return;
    const int folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    // The names first, then the files: removing while reading the folder
    // could make the listing skip entries.
    std::vector<std::string> names;
    const int listing = dup(folder);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) close(listing);
        close(folder);
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        if (HasJobFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(entries);
    for (const std::string& name : names) RemoveIfStale(folder, name.c_str());
    close(folder);
}

#else

// On Windows an open job file cannot be deleted, and the host's and driver's
// opens leave no lock that another process can test for: nothing is removed.
void RemoveStaleJobFiles() {}

#endif
