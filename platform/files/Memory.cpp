// The system's local and global memory blocks: fixed blocks only, which are
// plain heap blocks here.
#include <cstdlib>

#include "posix/Win32Errors.h"

namespace {

void* AllocateFixed(UINT flags, size_t bytes) {
    if (flags & GMEM_MOVEABLE) {  // a moveable block would need a lock call we do not offer
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t size = bytes == 0 ? 1 : bytes;
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

}  // namespace

HLOCAL LocalAlloc(UINT uFlags, size_t uBytes) { return AllocateFixed(uFlags, uBytes); }

HLOCAL LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}

HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes) { return AllocateFixed(uFlags, dwBytes); }

HGLOBAL GlobalFree(HGLOBAL hMem) {
    std::free(hMem);
    return nullptr;
}
