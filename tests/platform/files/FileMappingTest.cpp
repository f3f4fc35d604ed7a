// Mappings extend a short file with zeros, never shorten a long one, and
// what is written into a view lands in the file.
#include <gtest/gtest.h>

#include <cstring>

#include "support/FileText.h"
#include "support/TempFolder.h"
#include "Win32Api.h"

using testsupport::Exists;
using testsupport::FileMode;
using testsupport::FileSize;
using testsupport::ReadFile;
using testsupport::TempFolder;

namespace {

// Maps files through CreateFileA, CreateFileMappingA and MapViewOfFile, then reads them back by
// ordinary means to check length and contents. Each step needs the one before: the mapping is made
// from the open file and the view from the mapping, and the tests release them in reverse order. A
// table drives the size cases, while separate tests cover writing, access rights and refused
// arguments. OpenFile opens existing files only, so each test writes its file first.
HANDLE OpenFile(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct SizeCase {
    const char* name;
    std::string contents;
    // Zero asks for the file's present length.
    DWORD mappingSize;
    // The larger of the content length and mappingSize: 3 and 1320 give 1320, while 5000 and 1320
    // give 5000.
    long long fileSizeAfter;
};

const SizeCase kSizes[] = {
    {"EmptyFileGrowsToTheMapping", "", 1320, 1320},
    {"ShortFileGrowsWithZeros", "abc", 1320, 1320},
    {"ShortFileGrowsFarWithZeros", "abc", 300000, 300000},
    {"LongerFileKeepsItsLength", std::string(5000, 'x'), 1320, 5000},
    {"SizeZeroMapsTheWholeFile", std::string(700, 'y'), 0, 700},
};

// gtest finds this function by its name and prints the case's name; otherwise it would show the
// struct as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class MappingSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MappingSize, FileLengthAndContents) {
    const SizeCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.Write("f.bin", c.contents);

    HANDLE file = OpenFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The size is passed as two 32-bit halves, the high one first.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, c.mappingSize, nullptr);
    ASSERT_NE(mapping, nullptr) << GetLastError();
    // A length of zero maps from the offset to the end of the mapping.
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr) << GetLastError();
    // A mapping of size zero spans the whole file, 700 bytes in that case. Otherwise the view ends
    // with the mapping, even if the file goes on.
    const size_t viewSize = c.mappingSize != 0 ? c.mappingSize : c.contents.size();
    // Copied while the view is mapped, since the pointer is no longer valid after UnmapViewOfFile.
    std::string seen(view, viewSize);
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(mapping);
    CloseHandle(file);

    EXPECT_EQ(FileSize(path), c.fileSizeAfter);
    // What the view should show: "abc" is followed by 1317 zeros to reach 1320, and the file of
    // 5000 bytes is cut to its first 1320.
    std::string expected = c.contents.substr(0, viewSize);
    expected.resize(viewSize, '\0');
    EXPECT_EQ(seen, expected);
    const std::string onDisk = ReadFile(path);
    // Compares the whole old contents, so bytes of a long file beyond the view are checked too.
    EXPECT_EQ(onDisk.substr(0, c.contents.size()), c.contents) << "existing bytes changed";
}

INSTANTIATE_TEST_SUITE_P(Files, MappingSize, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& testCase) {
                             // These become test names, so each must be unique and made of
                             // letters, digits or underscores.
                             return testCase.param.name;
                         });

TEST(FileMapping, WritesThroughTheViewReachTheFile) {
    TempFolder folder;
    const std::string path = folder.Write("f.bin", "");
    HANDLE file = OpenFile(path);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, "KVRN", 4);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    // Four bytes were written into a mapping of 16, and the other 12 come from extending the empty
    // file.
    EXPECT_EQ(ReadFile(path), std::string("KVRN") + std::string(12, '\0'));
}

TEST(FileMapping, RefusesWhatTheAccessDoesNotAllow) {
    TempFolder folder;
    const std::string path = folder.Write("f.bin", "four");

    HANDLE readOnly = OpenFile(path, GENERIC_READ);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    // The size equals the file's four bytes, so only the missing write access can be the reason
    // for the refusal.
    EXPECT_EQ(CreateFileMappingA(readOnly, nullptr, PAGE_READWRITE, 0, 4, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A read-only mapping cannot grow the file.
    EXPECT_EQ(CreateFileMappingA(readOnly, nullptr, PAGE_READONLY, 0, 100, nullptr), nullptr);
    EXPECT_EQ(FileSize(path), 4);

    // Size zero takes the file's own length, so nothing has to grow and read access is enough.
    HANDLE mapping = CreateFileMappingA(readOnly, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // The mapping's protection limits its views: a read-only mapping gives no writable view.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    // The length is given because the mapped bytes are not a C string with a NUL of their own.
    EXPECT_EQ(std::string(static_cast<char*>(view), 4), "four");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(readOnly);
}

TEST(FileMapping, RefusesBadHandlesAndViews) {
    TempFolder folder;
    const std::string path = folder.Write("empty.bin", "");
    HANDLE file = OpenFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // An empty file offers no length to take over, so size zero leaves nothing to map.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID)) << "an empty file with size 0";
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A file handle is not a mapping handle.
    EXPECT_EQ(MapViewOfFile(file, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The same empty file can be mapped once a size is named, because the file is extended to it.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 64, nullptr);
    ASSERT_NE(mapping, nullptr);
    // One byte more than the 64 of the mapping.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 65), nullptr) << "past the mapping";
    char local = 0;
    // The address of a local variable was never returned by MapViewOfFile, so it has to be refused
    // and not unmapped.
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    CloseHandle(mapping);
    CloseHandle(file);
}

}  // namespace
