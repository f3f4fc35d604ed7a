// The last error: per thread, mapped from errno, and told in Windows' words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Win32Api.h"

namespace {

// Checks the last error and the calls that explain it: its value in each thread, the table from
// errno to Win32 codes, and the texts of FormatMessageA. SystemText fetches a text in a buffer
// that the call allocates, copies it and frees it, and the tests of the wording build on it. The
// remaining tests cover the memory blocks of GlobalAlloc and LocalFree and the length limit of
// wsprintfA.
TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts as a value other than ERROR_SUCCESS, so the check after the join proves that the
    // thread ran and stored what it read.
    DWORD seenInThread = 1234;
    std::thread other([&seenInThread] {
        // Read before the thread sets anything, so it shows what a new thread starts with, not the
        // code left by the thread that started it.
        seenInThread = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    // The join must come before seenInThread is read, or the two threads would race on it.
    other.join();
    EXPECT_EQ(seenInThread, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(LastError, ErrnoMapsToTheWin32Code) {
    // Several errno values share one code, such as EACCES, EPERM and EISDIR, so the way back from
    // a Win32 code to errno is not unique.
    const struct {
        int errnoValue;
        DWORD code;
    } cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EROFS, ERROR_WRITE_PROTECT},
        {EIO, ERROR_IO_DEVICE},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EBADF, ERROR_INVALID_HANDLE},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
        {EFBIG, ERROR_FILE_TOO_LARGE},
        {EBUSY, ERROR_BUSY},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EPROTO, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32ErrorFromErrno(c.errnoValue), c.code) << std::strerror(c.errnoValue);
    }
}

// Returns the system's text for a code, or an empty string if there is none. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer that the
// call fills in, hence the cast.
std::string SystemText(DWORD code) {
    LPSTR text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0) return "";
    // Copied before LocalFree, which ends the life of the buffer.
    std::string result(text, length);
    // The returned length leaves out the closing NUL, and no NUL may stand inside the text.
    EXPECT_EQ(std::strlen(text), length);
    LocalFree(text);
    return result;
}

TEST(FormatMessage, GivesWindowsTextsEndingInALineBreak) {
    EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(SystemText(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified.\r\n");
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED), "Access is denied.\r\n");
    EXPECT_EQ(SystemText(ERROR_SHARING_VIOLATION),
              "The process cannot access the file because it is being used by another process.\r\n");
    EXPECT_EQ(SystemText(ERROR_DISK_FULL), "There is not enough space on the disk.\r\n");
}

// Every code that the file layer can leave as its last error has a text.
TEST(FormatMessage, HasATextForEveryCodeTheLayerSets) {
    const DWORD layerCodes[] = {
        ERROR_SUCCESS,
        ERROR_INVALID_FUNCTION,
        ERROR_FILE_NOT_FOUND,
        ERROR_PATH_NOT_FOUND,
        ERROR_TOO_MANY_OPEN_FILES,
        ERROR_ACCESS_DENIED,
        ERROR_INVALID_HANDLE,
        ERROR_NOT_ENOUGH_MEMORY,
        ERROR_NOT_SAME_DEVICE,
        ERROR_NO_MORE_FILES,
        ERROR_WRITE_PROTECT,
        ERROR_GEN_FAILURE,
        ERROR_SHARING_VIOLATION,
        ERROR_NOT_SUPPORTED,
        ERROR_FILE_EXISTS,
        ERROR_INVALID_PARAMETER,
        ERROR_BUFFER_OVERFLOW,
        ERROR_DISK_FULL,
        ERROR_INSUFFICIENT_BUFFER,
        ERROR_DIR_NOT_EMPTY,
        ERROR_BUSY,
        ERROR_ALREADY_EXISTS,
        ERROR_FILENAME_EXCED_RANGE,
        ERROR_FILE_TOO_LARGE,
        ERROR_MR_MID_NOT_FOUND,
        ERROR_INVALID_ADDRESS,
        ERROR_FILE_INVALID,
        ERROR_IO_DEVICE,
        ERROR_MAPPED_ALIGNMENT,
        ERROR_CANT_RESOLVE_FILENAME,
    };
    for (DWORD code : layerCodes) {
        const std::string text = SystemText(code);
        // An assertion that stops the test, because the subtractions below would wrap around on a
        // shorter text. Three characters are one of text and the line break.
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
        // Rules out a doubled line break: in "x\r\n\r\n" the third character from the end is '\n'.
        EXPECT_NE(text[text.size() - 3], '\n') << code;
    }
}

TEST(FormatMessage, UnknownCodeGivesNoText) {
    // Starts as null so that the check below can show that no buffer is handed out for an unknown
    // code, and so there is nothing to free.
    LPSTR text = nullptr;
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 99999, 0,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessage, IntoACallersBuffer) {
    char buffer[64];
    // 17 characters of text and the two of the line break make 19; the NUL is not counted.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer,
                             sizeof buffer, nullptr),
              19u);
    EXPECT_STREQ(buffer, "Access is denied.\r\n");
    char small[8];
    // The text needs 20 bytes with its NUL. Eight are too few, and the call fails outright instead
    // of returning a shortened text.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, sizeof small,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(MemoryBlocks, FixedAndZeroedBlocks) {
    auto* zeroed = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
    // The free functions return null on success, so a null result is what is wanted here.
    EXPECT_EQ(GlobalFree(zeroed), nullptr);
    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr) << "an empty block is still a block";
    GlobalFree(empty);
    // Only fixed blocks are given out, so the result can be used directly as a pointer, as the
    // cast above does.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(FormatText, WritesAtMost1024BytesWithTheNul) {
    // Larger than the 1024-byte limit, so a write past the limit stays inside the array and shows
    // up as a changed 'z'.
    char buffer[1100];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(wsprintfA(buffer, "[%s(\"%s\")]", "norvastel", "/tmp/nv1A.tmp"), 28);
    EXPECT_STREQ(buffer, "[norvastel(\"/tmp/nv1A.tmp\")]");

    const std::string longText(2000, 'p');
    std::memset(buffer, 'z', sizeof buffer);
    // Of the 2000 characters 1023 are kept, which with the NUL fill bytes 0 to 1023. The cut
    // length is returned, not the full one.
    EXPECT_EQ(wsprintfA(buffer, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::strlen(buffer), 1023u);
    EXPECT_EQ(buffer[1024], 'z') << "written past 1024 bytes";
}

}  // namespace
