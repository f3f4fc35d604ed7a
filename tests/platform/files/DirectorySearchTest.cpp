// Directory search: Windows' wildcard rules, entries sorted by name
// case-insensitively, folders marked as folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/FileText.h"
#include "support/TempFolder.h"
#include "Win32Api.h"

using testsupport::Exists;
using testsupport::FileMode;
using testsupport::FileSize;
using testsupport::ReadFile;
using testsupport::TempFolder;

namespace {

// Runs the FindFirstFileA, FindNextFileA and FindClose calls against a real temporary folder and
// compares the names, attributes, sizes and error codes they give. The fixture builds the same
// folder before each test. Search walks one pattern to its end and returns the result as Entry
// values, whose equality and printing let gtest compare and show whole listings. Tests about
// attributes, sizes or errors call the API directly. The last test needs no folder: it feeds pairs
// of pattern and name straight to WildcardMatch.
struct Entry {
    std::string name;
    bool directory;
    bool operator==(const Entry& other) const { return name == other.name && directory == other.directory; }
};

// gtest prints entries through this operator when a listing differs, so a folder shows up as
// "sub/" and a file as "c.txt".
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.name << (entry.directory ? "/" : "");
}

// A search that cannot start gives an empty list, so "no match" and "failed" look alike here.
// FailuresSetTheLastError tells them apart by the error code.
std::vector<Entry> Search(const std::string& pattern) {
    std::vector<Entry> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    // FindFirstFileA has already filled data with the first entry, so it must be stored before
    // FindNextFileA overwrites it.
    do {
        // The bit is tested rather than the whole value, because a link to a folder carries the
        // reparse-point bit as well and still counts as a folder.
        found.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(search, &data));
    // The loop stops on any failure; this check makes sure that it was the end of the listing. It
    // comes before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return found;
}

// a.pdf, B.PDF, ab.pdf, c.txt, noext, _under.pdf, the folders sub and x.pdf,
// and a link to the folder sub.
class DirectorySearch : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file holds five bytes, a size that ReportsSizesAndTimes relies on.
        for (const char* name : {"a.pdf", "B.PDF", "ab.pdf", "c.txt", "noext", "_under.pdf"}) {
            folder_.Write(name, "12345");
        }
        mkdir((folder_ / "sub").c_str(), 0700);
        // A folder with a file's extension shows that patterns go by the name alone and do not
        // leave folders out.
        mkdir((folder_ / "x.pdf").c_str(), 0700);
        // The target is relative, so it is resolved from the link's own folder and not from the
        // current folder of the test run.
        ASSERT_EQ(symlink("sub", (folder_ / "linked").c_str()), 0);
    }

    std::string In(const std::string& pattern) const { return folder_ / pattern; }

    TempFolder folder_;
};

TEST_F(DirectorySearch, StarListsEverythingSortedWithDotsFirst) {
    // The order shows how case is folded. '_' (0x5F) lies between the capitals and the small
    // letters, so "_under.pdf" comes last only if letters are compared as capitals; folding to
    // small letters would put it before "a.pdf". "B.PDF" after "ab.pdf" shows that case is ignored
    // at all.
    const std::vector<Entry> expected = {
        {".", true},      {"..", true},     {"a.pdf", false},      {"ab.pdf", false},
        {"B.PDF", false}, {"c.txt", false}, {"linked", true},      {"noext", false},
        {"sub", true},    {"x.pdf", true},  {"_under.pdf", false},
    };
    EXPECT_EQ(Search(In("*")), expected);
    EXPECT_EQ(Search(In("*.*")), expected) << "*.* also takes names without a dot";
}

TEST_F(DirectorySearch, PatternsMatchAsOnWindows) {
    // "*.PDF" must give the same list as "*.pdf", and "noext.*" must find a name without a dot.
    // "?.pdf" leaves out "ab.pdf" because one '?' takes at most one character.
    const struct {
        const char* pattern;
        std::vector<Entry> expected;
    } cases[] = {
        {"*.pdf",
         {{"a.pdf", false}, {"ab.pdf", false}, {"B.PDF", false}, {"x.pdf", true}, {"_under.pdf", false}}},
        {"?.pdf", {{"a.pdf", false}, {"B.PDF", false}, {"x.pdf", true}}},
        {"*.PDF",
         {{"a.pdf", false}, {"ab.pdf", false}, {"B.PDF", false}, {"x.pdf", true}, {"_under.pdf", false}}},
        {"a*", {{"a.pdf", false}, {"ab.pdf", false}}},
        {"C.TXT", {{"c.txt", false}}},
        {"noext.*", {{"noext", false}}},
        {"*.doc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Search(In(c.pattern)), c.expected) << c.pattern;
}

TEST_F(DirectorySearch, ReportsSizesAndTimes) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(In("c.txt").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Compared as a whole value, since FILE_ATTRIBUTE_NORMAL is only valid when no other attribute
    // is set.
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    // The size comes in two 32-bit halves; the five bytes written by SetUp fit in the low one.
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // After 2001 (in 100 ns steps since 1601), before 2100.
    const uint64_t written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
    // From 1601 to 2001 there are 146,097 days; times 86,400 seconds and 10,000,000 steps a
    // second, that is this bound. A time still counted from 1970 would be roughly a tenth of it
    // and fail here.
    EXPECT_GT(written, 126227808000000000ULL);
    EXPECT_LT(written, 157766400000000000ULL);
    FindClose(search);
}

// Links carry the reparse-point attribute beside what they name, so that a
// walk can tell them from the files and folders themselves.
TEST_F(DirectorySearch, LinksAreMarkedAsLinks) {
    ASSERT_EQ(symlink("c.txt", (folder_ / "to-file").c_str()), 0);
    // The target does not exist, so the search has to report the link itself instead of failing
    // when it cannot follow it.
    ASSERT_EQ(symlink("nothing", (folder_ / "to-nothing").c_str()), 0);
    // A link to a folder has both bits, while a link to a file has the reparse-point bit alone,
    // without FILE_ATTRIBUTE_NORMAL. The last two rows check that ordinary entries do not get the
    // link bit.
    const std::pair<const char*, DWORD> cases[] = {
        {"linked", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"to-file", FILE_ATTRIBUTE_REPARSE_POINT},
        {"to-nothing", FILE_ATTRIBUTE_REPARSE_POINT},
        {"sub", FILE_ATTRIBUTE_DIRECTORY},
        {"c.txt", FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& [name, attributes] : cases) {
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(In(name).c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(data.dwFileAttributes, attributes) << name;
        FindClose(search);
    }
}

TEST_F(DirectorySearch, FailuresSetTheLastError) {
    WIN32_FIND_DATAA data;
    // The error depends on which part of the pattern fails. A folder that exists but holds no
    // match gives "file not found"; a folder part that is missing, or is really a file, gives
    // "path not found".
    const struct {
        std::string pattern;
        DWORD expected;
    } cases[] = {
        {In("*.doc"), ERROR_FILE_NOT_FOUND},
        {In(""), ERROR_FILE_NOT_FOUND},  // the bare folder prefix
        {In("missing/*"), ERROR_PATH_NOT_FOUND},
        {In("c.txt/*"), ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindFirstFileA(c.pattern.c_str(), &data), INVALID_HANDLE_VALUE) << c.pattern;
        EXPECT_EQ(GetLastError(), c.expected) << c.pattern;
    }
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DirectorySearch, AnExhaustedSearchStaysExhausted) {
    WIN32_FIND_DATAA data;
    // Without a wildcard the pattern names one entry, so the very first FindNextFileA is already
    // past the end.
    HANDLE search = FindFirstFileA(In("noext").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // The second round checks that another call neither starts the listing again nor changes the
    // error code.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(FindNextFileA(search, &data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    }
    // Reaching the end does not release the handle; the caller still has to close it.
    EXPECT_TRUE(FindClose(search));
}

TEST(WildcardMatch, FollowsWindowsRules) {
    // A pattern has to cover the whole name, so "*.pdf" refuses "a.pdf.bak". A '*' must be able to
    // grow after a false start: for "*a" and "banana" the first 'a' leaves "nana" over, and only
    // the last one ends the name. A closing "*." takes names without a dot, and "*.?" takes
    // "report" because both the dot and the '?' may match nothing there.
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "anything.pdf", true},
        {"*", ".hidden", true},
        {"*.*", "noext", true},
        {"*.pdf", "a.PDF", true},
        {"*.pdf", "a.pdf.bak", false},
        {"*.pdf", "apdf", false},
        {"?.pdf", "a.pdf", true},
        {"?.pdf", "ab.pdf", false},
        // Before a dot or at the end of the name a run of '?' may match nothing.
        {"?.pdf", ".pdf", true},
        {"a?.pdf", "a.pdf", true},
        {"a?.pdf", "ab.pdf", true},
        {"a?.pdf", "abc.pdf", false},
        {"a??", "a", true},
        {"a??", "abc", true},
        {"a??", "abcd", false},
        {"a?b", "a.b", false},  // '?' never matches the dot itself
        {"*.?", "report", true},
        {"*.?", "report.c", true},
        {"*.?", "report.cc", false},
        {"*x?.pdf", "ax.pdf", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*a", "banana", true},
        {"report.*", "report", true},
        {"report.*", "report.txt", true},
        {"*.", "noext", true},
        {"*.", "has.dot", false},
        {"", "", true},
        {"", "a", false},
        {"\xC4*", "\xC4rger", true},
        {"\xC4*", "\xE4rger", false},  // only ASCII folds
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

}  // namespace
