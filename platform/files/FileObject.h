// An open file behind a HANDLE from CreateFileA.
#pragma once

#include <sys/types.h>

#include <string>

#include "KernelObject.h"

namespace platform {

class FileObject : public KernelObject {
public:
    FileObject(int fd, DWORD access, bool deleteOnClose, std::string path, dev_t device, ino_t inode);
    // Deletes the file when it was opened with delete-on-close, then closes it.
    ~FileObject() override;

    int fd() const { return fd_; }
    // The GENERIC_* rights the file was opened with (the descriptor may allow
    // more, for the sharing lock).
    DWORD access() const { return access_; }

private:
    int fd_;
    DWORD access_;
    bool deleteOnClose_;
    std::string path_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace platform
