// Opening a path without following a link in any part of it, both ways: the
// kernel's own (openat2) and the one component by component for kernels
// without it. Each must open the same paths and refuse the same ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "DocumentTestSupport.h"
#include "OpenWithoutLinks.h"

using host::OpenWithoutLinks;
using host::OpenWithoutLinksByComponents;

namespace {

// 0 when path opened as the file or folder expected, else the errno.
int Outcome(int (*open)(const std::string&, int), const std::string& path, int flags,
            const struct stat& expected) {
    const int fd = open(path, flags | O_CLOEXEC);
    // Read at once, before another call can overwrite errno.
    if (fd < 0) return errno;
    struct stat status;
    // Device and inode together identify a file, whatever path led to it. fstat also works on an
    // O_PATH descriptor, which could not be read from.
    const bool same =
        ::fstat(fd, &status) == 0 && status.st_ino == expected.st_ino && status.st_dev == expected.st_dev;
    ::close(fd);
    // An open that reached something else gives -1, which is neither 0 nor an errno and so fails
    // the comparison in each case.
    return same ? 0 : -1;
}

TEST(OpenWithoutLinksTest, BothWaysOpenPlainPathsAndRefuseEveryLinkOnTheWay) {
    testsupport::TempFolder folder;
    const std::string root = folder.path();
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/locked").c_str(), 0711), 0);
    testsupport::WriteFile(root + "/sub/file.pdf", "x");
    testsupport::WriteFile(root + "/locked/inner.pdf", "y");
    // A relative target is resolved from the folder that holds the link: "sub" from root,
    // "file.pdf" from root/sub.
    ASSERT_EQ(::symlink("sub", (root + "/sub-link").c_str()), 0);
    ASSERT_EQ(::symlink("file.pdf", (root + "/sub/file-link.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
    struct stat file, sub, inner;
    ASSERT_EQ(::stat((root + "/sub/file.pdf").c_str(), &file), 0);
    ASSERT_EQ(::stat((root + "/sub").c_str(), &sub), 0);
    ASSERT_EQ(::stat((root + "/locked/inner.pdf").c_str(), &inner), 0);

    struct Case {
        std::string path;
        int flags;
        // Refers to the stat results above, which must outlive the table. It matters only when the
        // open succeeds.
        const struct stat& expected;
        int outcome;
    };
    // The O_PATH cases are there because O_PATH with O_NOFOLLOW alone would open the last link
    // itself instead of failing. "sub-link/../sub/file.pdf" must fail too: shortening the text of
    // the path first would remove the link unseen.
    const Case cases[] = {
        {root + "/sub/file.pdf", O_RDONLY, file, 0},
        {root + "/./sub//file.pdf", O_RDONLY, file, 0},
        {root + "/locked/../sub/file.pdf", O_RDONLY, file, 0},
        {root + "/sub", O_RDONLY | O_DIRECTORY, sub, 0},
        {root + "/sub", O_PATH | O_DIRECTORY, sub, 0},
        {root + "/locked/inner.pdf", O_RDONLY, inner, 0},
        {root + "/sub/file-link.pdf", O_RDONLY, file, ELOOP},
        {root + "/sub/file-link.pdf", O_PATH, file, ELOOP},
        {root + "/sub-link/file.pdf", O_RDONLY, file, ELOOP},
        {root + "/sub-link", O_RDONLY | O_DIRECTORY, sub, ELOOP},
        {root + "/sub-link", O_PATH | O_DIRECTORY, sub, ELOOP},
        {root + "/sub-link/../sub/file.pdf", O_RDONLY, file, ELOOP},
        {root + "/dangling", O_RDONLY, file, ELOOP},
        {root + "/missing/file.pdf", O_RDONLY, file, ENOENT},
        {root + "/sub/file.pdf/more", O_RDONLY, file, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.flags & O_PATH ? " (O_PATH)" : ""));
        EXPECT_EQ(Outcome(OpenWithoutLinks, c.path, c.flags, c.expected), c.outcome);
        EXPECT_EQ(Outcome(OpenWithoutLinksByComponents, c.path, c.flags, c.expected), c.outcome);
    }
    // The answer is the path up to and including the link, without what follows it; a path free of
    // links gives an empty string.
    EXPECT_EQ(host::FirstLinkIn(root + "/sub-link/file.pdf"), root + "/sub-link");
    EXPECT_EQ(host::FirstLinkIn(root + "/sub/file-link.pdf"), root + "/sub/file-link.pdf");
    EXPECT_EQ(host::FirstLinkIn(root + "/sub/file.pdf"), "");
}

}  // namespace
