// FormatMessageA for system error codes: the English texts of Windows, each
// ending in "\r\n", for every code that the layer sets.
#include <cstring>

#include "posix/Win32Errors.h"

namespace {

// Looks a system error code up in a fixed table and hands its text to the caller in one of two
// ways: copied into the caller's buffer, or copied into a block allocated here whose address is
// stored for the caller. The result is the text's length without its NUL, and 0 means failure.
// Nothing is formatted on the way, so a text goes out byte for byte as the table holds it. The
// table is constant, so lookups share no state that changes.
struct ErrorText {
    DWORD code;
    const char* text;
};

// The "%1" and "%2" in the text for ERROR_MR_MID_NOT_FOUND reach the caller as they stand, since
// no insert is ever filled in. A code without a row here makes FormatMessageA fail.
const ErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, "The media is write protected.\r\n"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {ERROR_HANDLE_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_BUSY, "The requested resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address.\r\n"},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n"},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error.\r\n"},
    {ERROR_MAPPED_ALIGNMENT,
     "The base address or the file offset specified does not have the proper alignment.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system.\r\n"},
};

// Scans the table from the top and returns a string literal, which stays valid for the whole run
// and must not be freed. An unlisted code gives nullptr, which the caller has to check before
// measuring the text.
const char* FindText(DWORD code) {
    for (const ErrorText& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    return nullptr;
}

}  // namespace

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
    (void)lpSource;
    (void)dwLanguageId;  // the texts exist in English only
    (void)Arguments;     // none of the texts has inserts that the layer fills
    // The pointer is needed in both modes: it is either the buffer itself or the place where the
    // address of the new block is stored.
    if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = FindText(dwMessageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const size_t length = std::strlen(text);
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // nSize is then the least number of bytes to allocate.
        const size_t bytes = length + 1 > nSize ? length + 1 : nSize;
        // With a 19-character text, nSize 0 allocates 20 bytes and nSize 64 allocates 64. The
        // block passes to the caller, who releases it with LocalFree.
        auto* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (copy == nullptr) return 0;
        std::memcpy(copy, text, length + 1);
        *reinterpret_cast<LPSTR*>(lpBuffer) = copy;
    } else {
        // The NUL has to fit too: "Access is denied.\r\n" is 19 characters, so nSize 20 is enough
        // and 19 fails. The buffer is left untouched on failure, never filled with a shortened
        // text.
        if (length + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpBuffer, text, length + 1);
    }
    return static_cast<DWORD>(length);
}
