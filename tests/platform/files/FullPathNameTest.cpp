// Full path names: what the driver hands to another process must name the
// same file from any folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Win32Api.h"

namespace {

// Passes relative and untidy names to GetFullPathNameA and compares the results with paths built
// from the process's current folder. FullPath wraps the call for the table of cases; the last two
// tests call it directly to check the returned length, the file part and the last error. The
// expected values hold only while the current folder stays the same.
std::string CurrentFolder() { return std::filesystem::current_path().string(); }

// Zero means an error, and a length that does not fit is the size needed, with no path written.
// Both become "<failed>", which cannot equal a full path because it does not start with a slash.
std::string FullPath(const char* name) {
    char buffer[MAX_PATH];
    const DWORD length = GetFullPathNameA(name, sizeof buffer, buffer, nullptr);
    return length == 0 || length >= sizeof buffer ? "<failed>" : std::string(buffer, length);
}

// A slash at position 0 is itself the parent: "/home" gives "/", while "/a/b" gives "/a".
std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 ? "/" : folder.substr(0, slash);
}

TEST(FullPathName, RelativeNamesAreJoinedToTheCurrentFolderAndNormalised) {
    const std::string here = CurrentFolder();
    // At the root, here + "/a.pdf" would expect "//a.pdf".
    ASSERT_NE(here, "/") << "the cases need a current folder below the root";
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"/data/a b.pdf", "/data/a b.pdf"},
        {"/", "/"},
        {"docs/a.pdf", here + "/docs/a.pdf"},
        {"a.pdf", here + "/a.pdf"},
        // "." and ".." go by the text alone, as on Windows: no link is resolved.
        {".", here},
        {"./a.pdf", here + "/a.pdf"},
        {"../up/a.pdf", (Parent(here) == "/" ? "" : Parent(here)) + "/up/a.pdf"},
        {"docs/./sub/../a.pdf", here + "/docs/a.pdf"},
        {"/data//docs///a.pdf", "/data/docs/a.pdf"},
        {"/data/docs/", "/data/docs/"},
        {"/data/docs/..", "/data"},
        {"/../../a.pdf", "/a.pdf"},
        {"/data/..", "/"},
        {"/link-to-elsewhere/../a.pdf", "/a.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(FullPath(c.name), c.expected) << c.name;
}

TEST(FullPathName, FilePartAndBufferSize) {
    char buffer[MAX_PATH];
    LPSTR filePart = nullptr;
    ASSERT_EQ(GetFullPathNameA("/data/docs/a.pdf", sizeof buffer, buffer, &filePart), 16u);
    EXPECT_STREQ(filePart, "a.pdf");

    char small[4] = "abc";
    // On success the length leaves out the NUL, 16 here; when the buffer is too small the result
    // is the size to allocate, 17.
    EXPECT_EQ(GetFullPathNameA("/data/docs/a.pdf", sizeof small, small, &filePart), 17u);  // with the NUL
    EXPECT_STREQ(small, "abc");
}

TEST(FullPathName, EmptyNameIsRefused) {
    char buffer[MAX_PATH];
    // Cleared first, so that the code checked below must come from this call.
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameA("", sizeof buffer, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
