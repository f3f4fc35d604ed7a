#include "FileMap.h"

#include <cstring>

#include "JobBlock.h"
#include "JobBlockFile.h"
#include "MakeTempFileName.h"

FileMap::FileMap()
    : deleteOnClose(false), name(nullptr), size(0), file(nullptr), mapping(nullptr), view(nullptr) {}

FileMap::~FileMap() { Close(); }

bool FileMap::CreateTemp(const char* folder, const char* prefix, uint32_t mapSize, bool zeroFill,
                         bool deleteWhenClosed) {
    char tempName[MAX_PATH];
    if (!MakeTempFileName(folder, prefix, tempName)) return false;
    deleteOnClose = deleteWhenClosed;
    if (Map(tempName, mapSize, zeroFill, true)) return true;
    // The name was made for this file alone: a file that could not be given
    // its size (a full folder) goes again, rather than stay empty.
    const DWORD error = GetLastError();
    DeleteFileA(tempName);
    SetLastError(error);
    return false;
}

bool FileMap::Open(const char* path, uint32_t mapSize, bool zeroFill, bool deleteWhenClosed) {
    deleteOnClose = deleteWhenClosed;
    return Map(path, mapSize, zeroFill, false);
}

bool FileMap::OpenJobBlock(const char* path) {
    deleteOnClose = false;
    return Map(path, kJobBlockSize, false, false, true);
}

// Each failed step throws this object and the error path below cleans up, so
// the caller sees the last error of the step that failed.
bool FileMap::Map(const char* path, uint32_t mapSize, bool zeroFill, bool create, bool jobBlockOnly) {
    Close();  // one file at a time; never leak an earlier mapping
    try {
        if (path == nullptr || mapSize == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            throw this;
        }
        const size_t length = std::strlen(path);
        name = static_cast<char*>(GlobalAlloc(GMEM_FIXED, length + 1));
        if (name == nullptr) throw this;
        std::memcpy(name, path, length + 1);
        size = mapSize;

        DWORD attributes = FILE_ATTRIBUTE_TEMPORARY;
        if (deleteOnClose) attributes |= FILE_FLAG_DELETE_ON_CLOSE;
        if (jobBlockOnly) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           create ? CREATE_ALWAYS : OPEN_EXISTING, attributes, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            file = nullptr;
            throw this;
        }
        // Checked on the open file, before the mapping could extend it.
        if (jobBlockOnly && !IsJobBlockFile(file)) {
            SetLastError(ERROR_FILE_INVALID);
            throw this;
        }
        mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, size, nullptr);
        if (mapping == nullptr) throw this;
        view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (view == nullptr) throw this;
        if (zeroFill) std::memset(view, 0, size);
        return true;
    } catch (...) {
        const DWORD error = GetLastError();
        Close();
        SetLastError(error);
        return false;
    }
}

bool FileMap::Close() {
    if (view != nullptr) {
        UnmapViewOfFile(view);
        view = nullptr;
    }
    if (mapping != nullptr) {
        CloseHandle(mapping);
        mapping = nullptr;
    }
    if (file != nullptr) {
        CloseHandle(file);
        file = nullptr;
    }
    size = 0;
    if (name != nullptr) {
        GlobalFree(name);
        name = nullptr;
    }
    return true;
}
