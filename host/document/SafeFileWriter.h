#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "SystemCalls.h"

namespace host {

// Replaces a file so that it is, at every moment, either what it was or the
// complete new file. The new content goes into a temporary file in the
// target's folder (unnamed where the file system allows it), which is flushed
// to disk, given the target's mode and owner, and only then renamed over the
// target. A symbolic link is followed to its file and stays a link. Anything
// short of Commit() leaves the target as it was and nothing beside it. A
// read-only target or folder is refused before anything is written.
class SafeFileWriter {
public:
    // Opens the temporary file; throws DocumentError when it can't.
    explicit SafeFileWriter(const std::string& target, SystemCalls& calls = SystemCalls::Real());
    ~SafeFileWriter();

    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void Write(const void* data, size_t size);
    // Flushes, names and renames the file over the target. Throws DocumentError.
    void Commit();

private:
    void ResolveTarget();
    // Throws DocumentError when the file to replace or its folder is read-only.
    void RefuseReadOnly() const;
    void OpenTemporary();
    void FlushBuffer();
    void WriteAll(const unsigned char* data, size_t size);
    void LinkUnderTemporaryName();
    void SyncFolder();
    [[noreturn]] void Fail(int error);
    void Discard();
    std::string TemporaryName() const;

    SystemCalls& calls_;
    std::string shownPath_;   // as the caller named it, for error texts
    std::string finalPath_;   // the file actually replaced (links followed)
    std::string folder_;
    std::string baseName_;
    mode_t mode_ = 0644;
    bool replacing_ = false;  // the target exists (else a new file is made)
    bool keepOwner_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    int fd_ = -1;
    bool unnamed_ = false;
    std::string tempPath_;    // set once the temporary file has a name
    std::vector<unsigned char> buffer_;
    size_t used_ = 0;
    bool committed_ = false;
};

}  // namespace host
