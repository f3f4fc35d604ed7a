#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "FileIdentity.h"
#include "SystemCalls.h"

namespace host {

// One file from its open to its save. The path is opened without following a
// symbolic link in any of its parts (the caller names the file itself, its
// links resolved): a link on the way is refused. From then on the file is
// reached only through its folder, held open by a descriptor, and its name in
// that folder. The file's identity is kept, and the file is locked (a
// whole-file open file description lock and a flock) while this object lives,
// so that cooperating programs wait; a file that another process holds a lock
// on is refused. Where the kernel grants one, a write lease is held as well:
// a file that another program has open is refused, and another program's
// open while this object lives is seen by CheckNotOpenedElsewhere.
class DocumentFile {
public:
    // The texts of the refusals, also used by the save.
    static const char* const kChanged;
    static const char* const kInUse;
    // Follows "the file" or "the folder <path>".
    static const char* const kBecameLink;

    // Opens an existing regular file. action begins the error texts
    // ("cannot open"). Throws DocumentError.
    static std::unique_ptr<DocumentFile> Open(const std::string& path, const char* action,
                                              SystemCalls& calls = SystemCalls::Real());
    // For a save: the existing file as Open gives it, or, when nothing has
    // the name, a new name in an existing folder. Throws DocumentError.
    static std::unique_ptr<DocumentFile> ForSave(const std::string& path,
                                                 SystemCalls& calls = SystemCalls::Real());
    ~DocumentFile();

    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    // The path as the caller named it, for error texts.
    const std::string& ShownPath() const { return shownPath_; }
    int Folder() const { return folder_; }
    const std::string& Name() const { return name_; }
    // False for a new name (ForSave on a path that names nothing).
    bool Exists() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    bool Writable() const { return writable_; }
    const FileIdentity& Identity() const { return identity_; }

    // Throws DocumentError(action, kInUse) when another program opened the
    // file since it was opened here, and lets that program go on; nothing
    // where no write lease could be had.
    void CheckNotOpenedElsewhere(const char* action) const;
    // Whether path, opened without following a link, names this file.
    bool IsNamedBy(const std::string& path) const;

    // Up to size bytes from the file's start, read through the open descriptor.
    std::string ReadStart(size_t size) const;
    // A new descriptor of the open file (its own close, the same locks), for
    // a reader that takes its descriptor over and parses the file where it
    // lies, so that memory follows what it needs and not the file's size.
    // Throws DocumentError.
    int DuplicateDescriptor(const char* action) const;
    // Throws DocumentError(action, kChanged) when the name in the folder no
    // longer is this file as it was opened; for a new name, when something
    // has taken the name. now, when given, gets the file's status as it was
    // read for the check (left alone for a new name).
    void CheckUnchanged(const char* action, struct stat* now = nullptr) const;

private:
    DocumentFile() = default;
    void OpenFolder(const std::string& folder, const char* action);
    void OpenFile(const char* action, SystemCalls& calls);
    [[noreturn]] void RefuseLink(const char* action) const;
    void Lock(const char* action, SystemCalls& calls);

    std::string shownPath_;
    int folder_ = -1;
    std::string name_;
    int fd_ = -1;
    bool writable_ = false;
    mutable bool leased_ = false;  // a write lease on fd_ is held
    FileIdentity identity_;
};

}  // namespace host
