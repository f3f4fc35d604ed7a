// The temporary folder and unique temporary file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ErrnoMapping.h"
#include "TempFolderChoice.h"
#include "posix/Win32Errors.h"
#include "posix/Win32Files.h"

namespace {

// Windows makes names from a 16-bit number: prefix, up to four hex digits, ".tmp".
const UINT kUniqueRange = 0x10000;

// Where the search for a free name starts. The generator is seeded once per
// thread (the system's random source, the clock and the process), not once
// per name: a batch asks for a name per file.
UINT RandomStart() {
    thread_local std::minstd_rand generator([] {
        std::random_device device;
        const auto ticks = static_cast<UINT>(std::chrono::steady_clock::now().time_since_epoch().count());
        return device() ^ ticks ^ static_cast<UINT>(getpid());
    }());
    return static_cast<UINT>(generator()) % kUniqueRange;
}

// Writes folder + separator (if missing) + up to 3 characters of prefix +
// hex number + ".tmp" into out (MAX_PATH bytes). False when it does not fit.
bool FormatTempName(const char* folder, const char* prefix, UINT unique, char* out) {
    std::string name(folder);
    if (!name.empty() && name.back() != '/') name += '/';
    name.append(prefix, strnlen(prefix, 3));
    char number[16];
    std::snprintf(number, sizeof number, "%X.tmp", unique & 0xFFFFu);
    name += number;
    if (name.size() >= MAX_PATH) return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    const std::string folder =
        ChooseTempFolder({std::getenv("XDG_RUNTIME_DIR"), "/dev/shm", std::getenv("TMPDIR")});
    if (folder.empty()) return 0;
    const DWORD length = static_cast<DWORD>(folder.size());
    if (lpBuffer == nullptr || nBufferLength < length + 1) return length + 1;  // the size needed
    std::memcpy(lpBuffer, folder.c_str(), length + 1);
    return length;
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
    if (lpPathName == nullptr || lpTempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* prefix = lpPrefixString != nullptr ? lpPrefixString : "";
    if (uUnique != 0) {  // only the name is made; no file is created
        if (!FormatTempName(lpPathName, prefix, uUnique, lpTempFileName)) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return uUnique & 0xFFFFu;
    }

    // A long folder may leave room for fewer than four hex digits: the numbers
    // are then drawn from the range whose names fit, and only a folder that
    // leaves room for no digit at all fails.
    UINT range = kUniqueRange;
    while (range > 1) {
        char longest[MAX_PATH];
        if (FormatTempName(lpPathName, prefix, range - 1, longest)) break;
        range /= 16;
    }
    if (range <= 1) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }

    const UINT start = RandomStart() % range;
    for (UINT step = 0; step < range; ++step) {
        UINT unique = (start + step) % range;
        if (unique == 0) continue;  // 0 asks for a generated number; it is never one
        char candidate[MAX_PATH];
        if (!FormatTempName(lpPathName, prefix, unique, candidate)) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // Created exclusively and never through a symbolic link, so nobody
        // else's file is taken over by a guessed name.
        int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            std::memcpy(lpTempFileName, candidate, std::strlen(candidate) + 1);
            return unique;
        }
        if (errno == ENOENT || errno == ENOTDIR) {
            // The folder is missing or no folder: Windows says so with this code.
            SetLastError(ERROR_DIRECTORY);
            return 0;
        }
        if (errno != EEXIST) {
            platform::SetLastErrorFromErrno(errno, candidate);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
