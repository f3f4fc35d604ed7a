/*
 * Lists a folder once, keeps the names that have a temporary's form, then opens each and unlinks
 * it only after checking the open file. The mark that MarkTemporary sets is what the clean-up
 * looks for, so a file that UnmarkTemporary has treated is passed over. Errors are not reported:
 * what cannot be opened or checked stays.
 */
#include "LeftoverTemporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SaveTemporaryName.h"

namespace host {

namespace {

// A null buffer of size 0 asks only for the attribute's size, so its presence counts and its value
// does not.
bool Marked(int fd) { return ::fgetxattr(fd, kTemporaryMark, nullptr, 0) >= 0; }

void RemoveIfLeftOver(int folder, const std::string& name) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the open, and O_NOFOLLOW refuses a link.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held;
    struct stat named;
    // Only a regular file of this user with a save's mark that no one holds
    // a lock on; and the name must still be that file when it is removed.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() && Marked(fd) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(fd);
}

}  // namespace

void MarkTemporary(int fd) { ::fsetxattr(fd, kTemporaryMark, "1", 1, 0); }

void UnmarkTemporary(int fd) { ::fremovexattr(fd, kTemporaryMark); }

void RemoveLeftoverTemporaries(int folder, const struct stat& status) {
    static std::set<std::pair<dev_t, ino_t>> cleared;
    // Recorded before the listing, so a folder that fails to list is not tried again.
    if (!cleared.insert({status.st_dev, status.st_ino}).second) return;

    // closedir closes the descriptor it was given, and folder is still needed for the removals.
    // The duplicate shares folder's read position, hence the rewind.
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* directory = ::fdopendir(listing);
    if (directory == nullptr) {
        ::close(listing);
        return;
    }
    ::rewinddir(directory);
    std::vector<std::string> found;
    while (struct dirent* entry = ::readdir(directory)) {
        if (savetemp::IsName(entry->d_name)) found.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    for (const std::string& name : found) RemoveIfLeftOver(folder, name);
}

}  // namespace host
