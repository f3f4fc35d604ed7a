// The objects behind the layer's HANDLE values: open files, file mappings and
// directory searches. A handle is a pointer to one of these, registered in a
// table so that a stale or foreign handle is refused instead of dereferenced.
#pragma once

#include "posix/Win32Types.h"

namespace platform {

class KernelObject {
public:
    enum class Kind { File, Mapping, Find };

    explicit KernelObject(Kind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Registers a new object and returns its handle.
HANDLE RegisterHandle(KernelObject* object);

// The object of a live handle of the given kind, or null (last error
// ERROR_INVALID_HANDLE) for anything else.
KernelObject* LookupHandle(HANDLE handle, KernelObject::Kind kind);

// Removes a live handle from the table and returns its object (the caller
// deletes it), or null (last error ERROR_INVALID_HANDLE).
KernelObject* ReleaseHandle(HANDLE handle);

}  // namespace platform
