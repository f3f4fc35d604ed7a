#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace host {

// What tells one file from another, and a file from itself changed: its
// device and inode, its size and its modification and change times. A write,
// a truncation, a new owner, mode or attribute all move the change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FileIdentity Of(const struct stat& status);
    bool SameFile(const FileIdentity& other) const;
    // The same file, and nothing about it changed.
    bool Unchanged(const FileIdentity& other) const;
};

}  // namespace host
