#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace host {

// The system calls of a safe save that can fail with the disk or the file
// system: taking a write lease on the target, opening the temporary file,
// writing, flushing, naming and renaming it. A test replaces
// them to make the Nth one fail. Each returns what the system call returns and
// leaves its error in errno. Folders are open descriptors; names are names in
// them.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // A write lease on an open file (fcntl F_SETLEASE F_WRLCK).
    virtual int TakeLease(int fd);
    // An unnamed file in a folder (O_TMPFILE), mode 0600, opened for writing.
    virtual int OpenUnnamed(int folder);
    // A new file that must not exist yet (O_EXCL, no symbolic link followed), mode 0600.
    virtual int OpenExclusive(int folder, const std::string& name);
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Sync(int fd);
    // Gives an unnamed file a name.
    virtual int Link(int fd, int folder, const std::string& name);
    // Renames within one folder; a link at the new name is replaced, not followed.
    virtual int Rename(int folder, const std::string& from, const std::string& to);

    // The real calls, shared by everyone who does not inject failures.
    static SystemCalls& Real();
};

}  // namespace host
