#include "PasswordFiles.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "WipeMemory.h"

namespace {

const char kStandardInput[] = "standard input";
const int kStandardInputHandle = 0;

// Plain descriptors rather than streams: a stream's buffer would keep a copy
// of the password that is never wiped. Each byte goes straight into the
// caller's buffer.
#ifdef _WIN32
int OpenFile(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
int ReadByte(int fd, char* into) { return _read(fd, into, 1); }
void CloseFile(int fd) { _close(fd); }
bool ReadableByOthers(int, unsigned*) { return false; }  // access is a matter of ACLs there
#else
int OpenFile(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY); }

int ReadByte(int fd, char* into) {
    for (;;) {
        ssize_t got = ::read(fd, into, 1);
        if (got >= 0 || errno != EINTR) return static_cast<int>(got);
    }
}

void CloseFile(int fd) { ::close(fd); }

// Only a regular file is judged: a pipe or a terminal holds nothing at rest.
bool ReadableByOthers(int fd, unsigned* mode) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    *mode = static_cast<unsigned>(status.st_mode & 07777);
    return (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
#endif

enum class LineEnd { kLine, kEndOfFile, kNulByte, kError };

// Reads one line of fd into text (kMaxLength + 3 bytes), without its line end.
// A line longer than kMaxLength is cut at kMaxLength + 1 bytes and not read
// further: it is refused anyway, and a file without line ends (a device, say)
// must not be read for ever.
LineEnd ReadLine(int fd, char* text) {
    const size_t keep = PasswordFiles::kMaxLength + 2;
    size_t length = 0;
    while (length < keep) {
        int got = ReadByte(fd, text + length);
        if (got < 0) return LineEnd::kError;
        if (got == 0) {
            if (length == 0) return LineEnd::kEndOfFile;
            break;
        }
        if (text[length] == '\n') {
            if (length > 0 && text[length - 1] == '\r') --length;
            text[length] = '\0';
            return LineEnd::kLine;
        }
        if (text[length] == '\0') return LineEnd::kNulByte;
        ++length;
    }
    if (length > PasswordFiles::kMaxLength) length = PasswordFiles::kMaxLength + 1;
    text[length] = '\0';
    return LineEnd::kLine;
}

}  // namespace

PasswordFiles::PasswordFiles() : user_(), owner_(), hasUser_(false), hasOwner_(false) {}

PasswordFiles::~PasswordFiles() { Wipe(); }

void PasswordFiles::Wipe() {
    WipeMemory(user_, sizeof user_);
    WipeMemory(owner_, sizeof owner_);
    hasUser_ = false;
    hasOwner_ = false;
}

bool PasswordFiles::Read(const char* userFile, const char* ownerFile) {
    Wipe();
    problem_.clear();
    warnings_.clear();
    bool standardInputSeen = false;  // its mode is judged once
    if (userFile) {
        if (!ReadOne(userFile, "user", user_, &standardInputSeen)) {
            Wipe();
            return false;
        }
        hasUser_ = true;
        // The run refuses a password too long. Its line was not read to the
        // end, so a second line of the same input is not looked for.
        if (std::strlen(user_) > kMaxLength) return true;
    }
    if (ownerFile) {
        if (!ReadOne(ownerFile, "owner", owner_, &standardInputSeen)) {
            Wipe();
            return false;
        }
        hasOwner_ = true;
    }
    return true;
}

bool PasswordFiles::ReadOne(const char* file, const char* which, char* text, bool* standardInputSeen) {
    const bool fromStandardInput = std::strcmp(file, "-") == 0;
    const char* name = fromStandardInput ? kStandardInput : file;
    const int fd = fromStandardInput ? kStandardInputHandle : OpenFile(file);
    if (fd < 0) {
        problem_ = std::string(name) + ": " + std::strerror(errno);
        return false;
    }
    unsigned mode = 0;
    if (!(fromStandardInput && *standardInputSeen) && ReadableByOthers(fd, &mode))
        warnings_.push_back({name, mode});
    if (fromStandardInput) *standardInputSeen = true;

    const LineEnd end = ReadLine(fd, text);
    const int readError = errno;
    if (!fromStandardInput) CloseFile(fd);
    switch (end) {
        case LineEnd::kLine:
            return true;
        case LineEnd::kEndOfFile:
            problem_ = std::string(name) + ": end of file before the " + which + " password";
            break;
        case LineEnd::kNulByte:
            problem_ = std::string(name) + ": the " + which + " password holds a NUL byte";
            break;
        case LineEnd::kError:
            problem_ = std::string(name) + ": " + std::strerror(readError);
            break;
    }
    return false;
}
