/*
 * Tells from an open handle whether a file is a job block, testing type, attributes and size
 * before the header is mapped, and compares files by volume and index, not by path.
 */
#include "JobBlockFile.h"

#include <cstring>

namespace {

const DWORD kHeaderSize = kJobBlockHeaderSize;

}  // namespace

bool IsJobBlockHeader(const unsigned char* header) {
    // The header's three words, little-endian as the driver writes them.
    const unsigned char expected[kHeaderSize] = {'K', 'V', 'R', 'N', 1, 0, 0, 0, 0x28, 0x05, 0, 0};
    // 0x28, 0x05 reads as 0x0528, which is 1320; a new size or version stops the build until the
    // bytes match.
    static_assert(kJobBlockSize == 0x528 && kJobBlockVersion == 1, "the header bytes above");
    return std::memcmp(header, expected, kHeaderSize) == 0;
}

bool IsJobBlockFile(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    const DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
    // The high word counts: a file of 4 GiB plus 1320 bytes also has 1320 in its low word.
    if ((info.dwFileAttributes & notAFile) != 0 || info.nFileSizeHigh != 0 || info.nFileSizeLow != kJobBlockSize)
        return false;
    // Mapping leaves the handle's file position where the caller had it.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, kHeaderSize, nullptr);
    if (mapping == nullptr) return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kHeaderSize);
    const bool isBlock = view != nullptr && IsJobBlockHeader(static_cast<const unsigned char*>(view));
    if (view != nullptr) UnmapViewOfFile(view);
    CloseHandle(mapping);
    return isBlock;
}

bool FileIdentityOf(HANDLE file, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->indexHigh = info.nFileIndexHigh;
    identity->indexLow = info.nFileIndexLow;
    return true;
}

// An index is unique only within its volume, so the serial number must match too.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}
