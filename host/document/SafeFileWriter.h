#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "DocumentFile.h"
#include "SystemCalls.h"

namespace host {

// Replaces a file so that it is, at every moment, either what it was or the
// complete new file. The new content goes into a temporary file in the
// target's folder, made through the folder's descriptor (unnamed where the
// file system allows it, else named in the form of SaveTemporaryName.h), which
// is flushed to disk, given everything the old file had (owner, group,
// extended attributes and ACLs, mode) and only then renamed over the target,
// relative to the folder and without following a link. Just before the
// rename the name must still be the target file as it was opened, and (where
// the target holds a write lease) no other program may have opened it. Anything
// short of Commit() leaves the target as it was and nothing beside it. A
// read-only target or folder, or a file with other names, is refused before
// anything is written.
class SafeFileWriter {
public:
    // Checks the target and opens the temporary file; throws DocumentError.
    explicit SafeFileWriter(const DocumentFile& target, SystemCalls& calls = SystemCalls::Real());
    ~SafeFileWriter();

    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void Write(const void* data, size_t size);
    // Flushes, names and renames the file over the target. Throws DocumentError.
    void Commit();

private:
    void RefuseTarget(struct stat& folder) const;
    void OpenTemporary();
    void FlushBuffer();
    void WriteAll(const unsigned char* data, size_t size);
    void StartWriteback();
    void LinkUnderTemporaryName();
    void SyncFolder();
    [[noreturn]] void Fail(int error);
    void Discard();

    const DocumentFile& target_;
    SystemCalls& calls_;
    int fd_ = -1;
    bool unnamed_ = false;
    std::string tempName_;  // set once the temporary file has a name
    std::vector<unsigned char> buffer_;
    size_t used_ = 0;
    off_t written_ = 0;         // bytes written to the file so far
    off_t writebackFrom_ = 0;   // where the writeback not yet started begins
    bool committed_ = false;
};

}  // namespace host
