// Files, file mappings, temporary file names, directory search and wsprintfA.
#pragma once

#include "Win32Types.h"

// Declares the Win32 file calls and their constants for code built on a POSIX system. A handle
// from CreateFileA goes to CreateFileMappingA, the mapping handle to MapViewOfFile, and the caller
// works on the memory at the address that returns. Undoing this takes UnmapViewOfFile for the
// address and CloseHandle for both handles. A directory search has a handle of its own, which
// passes from FindFirstFileA through FindNextFileA to FindClose.
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// Consecutive numbers, not bits, so exactly one is passed: 1 | 2 would be OPEN_EXISTING, not a mix
// of the first two.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04

#define SECTION_QUERY 0x0001
#define SECTION_MAP_WRITE 0x0002
#define SECTION_MAP_READ 0x0004
#define SECTION_MAP_EXECUTE 0x0008
#define SECTION_EXTEND_SIZE 0x0010
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define FILE_MAP_WRITE SECTION_MAP_WRITE
#define FILE_MAP_READ SECTION_MAP_READ
// STANDARD_RIGHTS_REQUIRED with the five section rights above: 0xF0000 | 0x1 | 0x2 | 0x4 | 0x8 |
// 0x10 = 0xF001F.
#define FILE_MAP_ALL_ACCESS 0x000F001F

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The size is nFileSizeHigh * 2^32 + nFileSizeLow, so 5 GiB is 1 and 0x40000000. Widen the
    // high half to 64 bits before shifting it.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

// Failure is INVALID_HANDLE_VALUE, which a null test misses; CreateFileMappingA reports failure
// with null instead.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL CloseHandle(HANDLE hObject);

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, size_t dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);

// Failure is INVALID_HANDLE_VALUE here too. The first match is already in lpFindFileData on
// return, so use it before calling FindNextFileA.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// printf-style into a buffer of at most 1024 bytes, as the system's wsprintfA.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

// Windows' wildcard match of a file name ('*', '?', ASCII case-insensitive,
// "*.*" matches every name). Exposed for the directory search and its tests.
bool WildcardMatch(const char* pattern, const char* name);
