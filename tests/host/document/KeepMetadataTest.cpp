// What a save cannot give the new file, it refuses: the file stays as it was
// and nothing is left beside it. Seen from an ordinary user, who may write a
// file but not give it away nor set every attribute (tests run as root, so a
// child process takes on a user that owns nothing).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "DocumentTestSupport.h"
#include "PdfDocument.h"
#include "support/OtherProcess.h"

using host::DocumentError;
using host::PdfDocument;

namespace {

const uid_t kOrdinary = 54321;

// Opens and saves path as kOrdinary; the error text, or "saved".
std::string SaveAsOrdinaryUser(const std::string& path) {
    return testsupport::TextFromChild([&]() -> std::string {
        if (!testsupport::BecomeUser(kOrdinary, kOrdinary)) return "cannot change user";
        try {
            auto document = PdfDocument::Open(path);
            document->SetStandardSecurity("", "the-owner", 0xFFFFFFF8u);
            document->Save(path, false);
        } catch (const DocumentError& e) {
            return e.what();
        }
        return "saved";
    });
}

TEST(KeepMetadataTest, WhatAnOrdinaryUserCannotGiveTheNewFileIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
    const struct passwd* nobody = getpwnam("nobody");
    const struct group* nogroup = getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup here";

    // The ordinary user must reach the folder, wherever TMPDIR is.
    testsupport::FixtureFolder folder(testsupport::BaseOthersCanReach());
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const std::string original = testsupport::ReadFile(folder / "text.pdf");
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        const char* attribute;  // set by root, or null
        std::string reason;
    };
    const Case cases[] = {
        {"others.pdf", nobody->pw_uid, kOrdinary, nullptr,
         std::string("cannot keep the file's owner ") + nobody->pw_name},
        {"other-group.pdf", kOrdinary, nogroup->gr_gid, nullptr,
         std::string("cannot keep the file's group ") + nogroup->gr_name},
        {"security-attribute.pdf", kOrdinary, kOrdinary, "security.nvtest",
         "cannot keep the file's extended attribute security.nvtest"},
        {"own.pdf", kOrdinary, kOrdinary, "user.kept", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        testsupport::WriteFile(path, original);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        if (c.attribute != nullptr) {
            if (setxattr(path.c_str(), c.attribute, "1", 1, 0) != 0) {
                ADD_FAILURE() << "cannot set " << c.attribute << " here";
                continue;
            }
        }
        const std::string text = SaveAsOrdinaryUser(path);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        if (c.reason.empty()) {
            EXPECT_EQ(text, "saved");
            EXPECT_NE(testsupport::ReadFile(path), original);
            char value[8] = {};
            EXPECT_EQ(getxattr(path.c_str(), c.attribute, value, sizeof value), 1);
            EXPECT_EQ(std::string(value), "1");
        } else {
            EXPECT_EQ(text, "cannot save " + path + ": " + c.reason);
            EXPECT_EQ(testsupport::ReadFile(path), original);
        }
    }
    for (const std::string& name : testsupport::ListFolder(folder.path()))
        EXPECT_EQ(name.rfind(".nvsave-", 0), std::string::npos) << "left behind: " << name;
}

// A folder that the user may enter and write but not list: its files are
// opened and saved all the same, and the file keeps its owner.
TEST(KeepMetadataTest, AFolderThatCannotBeListedStillSavesItsFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take on another user";
    // The ordinary user must reach the folder, wherever TMPDIR is.
    testsupport::FixtureFolder folder(testsupport::BaseOthersCanReach());
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const std::string unlisted = folder / "unlisted";
    ASSERT_EQ(mkdir(unlisted.c_str(), 0700), 0);
    const std::string path = unlisted + "/text.pdf";
    const std::string original = testsupport::ReadFile(folder / "text.pdf");
    testsupport::WriteFile(path, original);
    ASSERT_EQ(chown(path.c_str(), kOrdinary, kOrdinary), 0);
    ASSERT_EQ(chmod(unlisted.c_str(), 0733), 0);

    EXPECT_EQ(SaveAsOrdinaryUser(path), "saved");
    EXPECT_NE(testsupport::ReadFile(path), original);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kOrdinary);
    EXPECT_EQ(testsupport::ListFolder(unlisted), std::vector<std::string>{"text.pdf"});
    chmod(unlisted.c_str(), 0755);
}

}  // namespace
