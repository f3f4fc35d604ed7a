// A file mapped into memory for reading and writing: a new unique temporary
// file, or an existing file opened by its path, optionally deleted by the
// system when it is closed. This is how the job block travels.
#pragma once

#include <cstdint>

#include "Win32Api.h"

class FileMap {
public:
    FileMap();
    virtual ~FileMap();
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // Makes a unique file with the prefix in folder (null or empty: the
    // system's temporary folder), creates it anew and maps size bytes of it.
    // On failure no file is left.
    bool CreateTemp(const char* folder, const char* prefix, uint32_t size, bool zeroFill, bool deleteOnClose);
    // Opens an existing file and maps size bytes of it; a shorter file is
    // extended with zero bytes, a longer one is left as it is.
    bool Open(const char* path, uint32_t size, bool zeroFill, bool deleteOnClose);
    // Opens an existing job file and maps its block, but only when the file
    // is one (IsJobBlockFile): a link is not followed, and a file that is not
    // a job block is neither mapped nor changed. No delete-on-close.
    bool OpenJobBlock(const char* path);
    // Releases whatever is held. Always true; safe on an empty object.
    bool Close();

    // Either all of name, file, mapping and view are set and size is the
    // mapping's size, or all are null and size is 0.
    bool deleteOnClose;
    char* name;     // copy of the mapped file's path (GlobalAlloc)
    uint32_t size;  // mapping size in bytes
    HANDLE file;
    HANDLE mapping;
    void* view;  // size bytes, readable and writable

private:
    bool Map(const char* path, uint32_t mapSize, bool zeroFill, bool create, bool jobBlockOnly = false);
};
