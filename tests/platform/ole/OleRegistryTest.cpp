// The class registry: what a host's --regserver writes, what the build tree
// registers, and which entries a lookup accepts.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "OleTestEnv.h"
#include "support/RunProgram.h"
#include "ole/Automation.h"
#include "ole/ClassRegistry.h"
#include "ole/Guid.h"


namespace {

using platform::ClassEntry;
using platform::ClassRegistry;

// Registered by the build for the test programs' folder (tests/platform/ole/CMakeLists.txt).
constexpr const char* kBuildTreeProgId = "Norvastel.OleBuildTreeTest";
// Compared as text with FormatGuid's result below, so it needs the braces and the upper-case
// digits that function writes.
constexpr const char* kBuildTreeClsid = "{5B0C6F7E-2D41-4C8A-9E3B-7A1D2C3B4E5F}";

// Runs the server program to its end and returns its status. The tests here take 0 as success, for
// registering as well as for unregistering.
int RunTestServer(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TestServerPath()};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunThroughFiles(all, 60).status;
}

class OleRegistry : public OleTestEnv {
protected:
    // Writes an entry's text directly, without going through Register, so that a test can hand the
    // lookup malformed text. The name is the file name as stored, which for these entries is the
    // ProgID in lower case.
    void WriteUserEntry(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(ClassRegistry::UserFolder());
        // Opening an existing file for writing keeps its permissions. Removing it first gives each
        // entry fresh ones, so a write bit added by a test does not carry over to the next entry.
        std::filesystem::remove(ClassRegistry::UserFolder() + "/" + name);
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a lookup reads it.
        std::ofstream(ClassRegistry::UserFolder() + "/" + name) << text;
    }
};

TEST_F(OleRegistry, RegserverEntryIsFoundAndUnregserverRemovesIt) {
    ASSERT_EQ(RunTestServer({"--regserver", "Norvastel.OleRegTest", clsidText_}), 0);
    ClassEntry entry;
    ASSERT_TRUE(ClassRegistry::Find("Norvastel.OleRegTest", &entry));
    EXPECT_EQ(entry.clsid, clsid_);
    // Both paths are resolved first, since the same program may be spelled differently through
    // links or "..".
    EXPECT_EQ(std::filesystem::canonical(entry.server), std::filesystem::canonical(TestServerPath()));
    // The command line held only the ProgID and the CLSID; "serve" is put in front by the server
    // when it registers itself.
    EXPECT_EQ(entry.args, (std::vector<std::string>{"serve", clsidText_}));
    // ProgIDs compare case-insensitively, as on the original platform.
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"NORVASTEL.oleregtest", &clsid), S_OK);
    EXPECT_EQ(clsid, clsid_);

    ASSERT_EQ(RunTestServer({"--unregserver", "Norvastel.OleRegTest"}), 0);
    EXPECT_FALSE(ClassRegistry::Find("Norvastel.OleRegTest", &entry));
    EXPECT_EQ(CLSIDFromProgID(L"Norvastel.OleRegTest", &clsid), CO_E_CLASSSTRING);
    // Unregistering what is not registered is no error.
    EXPECT_EQ(RunTestServer({"--unregserver", "Norvastel.OleRegTest"}), 0);
}

// The first three cases have a bad server: relative, empty, or with a line break that would add a
// second server line to the entry. The others have a bad ProgID: path parts that would lead to
// another file, a leading digit, or 40 characters, one more than a ProgID may have.
TEST_F(OleRegistry, RegisterRefusesWhatCannotBeAnEntry) {
    struct Case {
        std::string progId;
        std::string server;
    } cases[] = {
        {"Norvastel.Ok", "relative/server"},
        {"Norvastel.Ok", ""},
        {"Norvastel.Ok", "/bin/server\nserver=/bin/other"},
        {"../escape", "/bin/true"},
        {"Norvastel/Sub", "/bin/true"},
        {"1Norvastel", "/bin/true"},
        {std::string(40, 'a'), "/bin/true"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or the EINVAL of the case before would satisfy the check even if
        // this call set nothing.
        errno = 0;
        EXPECT_FALSE(ClassRegistry::Register(c.progId, clsid_, c.server)) << c.progId << " " << c.server;
        EXPECT_EQ(errno, EINVAL);
    }
    // Has to stand before anything is registered successfully: it expects that not even the folder
    // was created.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/data/ole")) << "nothing may be written";
    // An argument is written as a line of its own too, so a line break in it could smuggle in a
    // server line just as one in the server path could.
    EXPECT_FALSE(ClassRegistry::Register("Norvastel.Ok", clsid_, "/bin/true", {"a\nserver=/bin/sh"}));
}

// Each case rewrites the same file and looks it up under a differently cased ProgID, so the
// outcome depends on the text alone.
TEST_F(OleRegistry, OnlyWellFormedEntriesWithAnAbsoluteServerAreAccepted) {
    // Ends in a line break so that cases can append further lines, or repeat it to get a duplicate
    // key.
    const std::string clsid = "clsid=" + clsidText_ + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"minimal", clsid + "server=/bin/true\n", true},
        {"comments, blank lines, CRLF, arguments", "# made by hand\r\n\r\n" + clsid + "server=/bin/true\r\narg=--x\r\narg=\r\n", true},
        {"relative server", clsid + "server=bin/true\n", false},
        {"no server", clsid, false},
        {"no clsid", "server=/bin/true\n", false},
        {"clsid without braces", "clsid=" + clsidText_.substr(1, 36) + "\nserver=/bin/true\n", false},
        {"clsid with a bad digit", "clsid={0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8FG}\nserver=/bin/true\n", false},
        {"two servers", clsid + "server=/bin/true\nserver=/bin/false\n", false},
        {"two clsids", clsid + clsid + "server=/bin/true\n", false},
        {"unknown key", clsid + "server=/bin/true\nshell=yes\n", false},
        {"line without '='", clsid + "server=/bin/true\nrun\n", false},
        {"spaces around '='", "clsid = " + clsidText_ + "\nserver=/bin/true\n", false},
    };
    for (const Case& c : cases) {
        WriteUserEntry("norvastel.hand", c.text);
        ClassEntry entry;
        EXPECT_EQ(ClassRegistry::Find("Norvastel.Hand", &entry), c.accepted) << c.what;
        if (c.accepted) {
            // For the CRLF case this also shows that the carriage return is not taken as part of
            // the path.
            EXPECT_EQ(entry.server, "/bin/true") << c.what;
        }
    }
    ClassEntry entry;
    WriteUserEntry("norvastel.hand", clsid + "server=/bin/true\n");
    // The text is the same as in the accepted "minimal" case, so only the added write permission
    // can be the reason for the refusal.
    std::filesystem::permissions(ClassRegistry::UserFolder() + "/norvastel.hand",
                                 std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    EXPECT_FALSE(ClassRegistry::Find("Norvastel.Hand", &entry)) << "an entry anyone may change";

    WriteUserEntry("norvastel.hand", "# made by hand\r\n\r\n" + clsid + "server=/bin/true\r\narg=--x\r\narg=\r\n");
    ASSERT_TRUE(ClassRegistry::Find("Norvastel.Hand", &entry));
    // "arg=" stands for an empty argument and is not dropped, and arguments keep the order of
    // their lines.
    EXPECT_EQ(entry.args, (std::vector<std::string>{"--x", ""}));
}

TEST_F(OleRegistry, BuildTreeEntryComesFirstAndStartsTheServer) {
    // A per-user entry of the same ProgID is shadowed by the one beside the executable.
    ASSERT_TRUE(ClassRegistry::Register(kBuildTreeProgId, clsid_, "/bin/false"));
    ClassEntry entry;
    ASSERT_TRUE(ClassRegistry::Find(kBuildTreeProgId, &entry));
    EXPECT_EQ(platform::FormatGuid(entry.clsid), kBuildTreeClsid);
    EXPECT_EQ(std::filesystem::canonical(entry.server), std::filesystem::canonical(TestServerPath()));
    EXPECT_EQ(std::filesystem::canonical(std::filesystem::path(entry.file).parent_path()),
              std::filesystem::canonical(std::string(NV_TEST_BIN_DIR) + "/../share/ole/classes"));

    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Norvastel.OleBuildTreeTest", &clsid), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(OleRun(unknown), S_OK);
    // The object has to go before OleUninitialize, and its release is what lets the server quit,
    // which the last line waits for.
    unknown->Release();
    OleUninitialize();
    EXPECT_TRUE(WaitForLogLine("quit"));
}

}  // namespace
