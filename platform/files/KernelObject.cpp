/*
 * Keeps a process-wide set of live object pointers behind one mutex, and accepts a handle only
 * while its pointer is in that set. Registering adds the pointer and lookup checks it; closing
 * takes it out under the lock and then deletes the object.
 */
#include "KernelObject.h"

#include <mutex>
#include <unordered_set>

#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace platform {

namespace {

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<KernelObject*>& Table() {
    static std::unordered_set<KernelObject*> table;
    return table;
}

}  // namespace

HANDLE RegisterHandle(KernelObject* object) {
    std::lock_guard<std::mutex> guard(TableLock());
    Table().insert(object);
    return object;
}

KernelObject* LookupHandle(HANDLE handle, KernelObject::Kind kind) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto* object = static_cast<KernelObject*>(handle);
    auto found = Table().find(object);
    // Membership is tested first because kind() reads the object's memory, which may already be
    // freed when the pointer is not in the table.
    if (found == Table().end() || object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

KernelObject* ReleaseHandle(HANDLE handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto* object = static_cast<KernelObject*>(handle);
    if (Table().erase(object) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

}  // namespace platform

BOOL CloseHandle(HANDLE hObject) {
    platform::KernelObject* object = platform::ReleaseHandle(hObject);
    if (object == nullptr) return FALSE;
    delete object;
    return TRUE;
}
