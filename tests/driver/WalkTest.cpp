// The folder walk on a real tree, seen through a list-only run's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverHarness.h"

namespace {

using Strings = std::vector<std::string>;

// root: a.pdf B.PDF notes.txt z.pdf, x.pdf/ (a folder) inner.pdf,
// sub/b.pdf, sub/deeper/c.pdf, .hidden/h.pdf
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = box.WorkDir() + "/tree";
        for (const char* dir : {"/sub/deeper", "/x.pdf", "/.hidden"}) MakeDirs(root + dir);
        for (const char* file : {"/a.pdf", "/B.PDF", "/notes.txt", "/z.pdf", "/x.pdf/inner.pdf", "/sub/b.pdf",
                                 "/sub/deeper/c.pdf", "/.hidden/h.pdf"})
            WriteText(root + file, "%PDF-1.4\n");
        box.StartPlugin();
    }

    // The body of a list-only run's log; the run must go through.
    Strings Walk(Strings args) {
        args.push_back("-ts");
        ProgramResult r = box.RunDriver(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        RunLog log = ParseLog(r.err);
        EXPECT_TRUE(log.started && log.finished) << r.err;
        return log.body;
    }

    Strings Under(const Strings& names) {
        Strings paths;
        for (const std::string& name : names) paths.push_back(root + "/" + name);
        return paths;
    }

    Sandbox box{Sandbox::Role::kDriver};
    std::string root;
};

TEST_F(WalkTest, OrderMaskAndSubfolders) {
    struct {
        Strings args;
        Strings expected;
    } cases[] = {
        {{"-m", "*.pdf", "-s"},
         {"a.pdf", "B.PDF", "z.pdf", "sub/b.pdf", "sub/deeper/c.pdf", "x.pdf/inner.pdf"}},
        {{"-m", "*.pdf"}, {"a.pdf", "B.PDF", "z.pdf"}},
        {{}, {"a.pdf", "B.PDF", "notes.txt", "z.pdf"}},
        {{"-s"},
         {"a.pdf", "B.PDF", "notes.txt", "z.pdf", "sub/b.pdf", "sub/deeper/c.pdf", "x.pdf/inner.pdf"}},
        {{"-m", "?.pdf", "-s"}, {"a.pdf", "B.PDF", "z.pdf", "sub/b.pdf", "sub/deeper/c.pdf"}},
        {{"-m", ".*", "-s"}, {}},
        {{"-m", "", "-s"}, {}},
    };
    for (const auto& c : cases) {
        Strings args{root};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Walk(args), Under(c.expected)) << ::testing::PrintToString(c.args);
    }
}

TEST_F(WalkTest, QuestionMarkBeforeADotOrAtTheEndMayMatchNothing) {
    const std::string names = box.WorkDir() + "/names";
    MakeDirs(names);
    for (const char* file : {"a.pdf", "ab.pdf", "abc.pdf", "report", "report.c", "report.cc"})
        WriteText(names + "/" + file, "%PDF-1.4\n");
    const struct {
        const char* mask;
        Strings expected;
    } cases[] = {
        {"a?.pdf", {"a.pdf", "ab.pdf"}},
        {"*.?", {"report", "report.c"}},
        {"report.??", {"report", "report.c", "report.cc"}},
    };
    for (const auto& c : cases) {
        Strings expected;
        for (const std::string& name : c.expected) expected.push_back(names + "/" + name);
        EXPECT_EQ(Walk({names, "-m", c.mask}), expected) << c.mask;
    }
}

// A save's named temporary file, left by a killed host, is never a document;
// names that only look like one are.
TEST_F(WalkTest, SaveTemporariesAreNeverTaken) {
    for (const char* name : {"/.nvsave-0123abcd.tmp", "/.nvsave-0123ABCD.tmp", "/.nvsave-0123abc.tmp"})
        WriteText(root + name, "%PDF-1.4\n");
    EXPECT_EQ(Walk({root}),
              Under({".nvsave-0123abc.tmp", ".nvsave-0123ABCD.tmp", "a.pdf", "B.PDF", "notes.txt", "z.pdf"}));
}

TEST_F(WalkTest, TrailingSeparatorIsNotDoubled) {
    EXPECT_EQ(Walk({root + "/", "-m", "*.pdf"}), Under({"a.pdf", "B.PDF", "z.pdf"}));
}

// A folder that is not there, or is not a folder, leaves the run nothing to
// do: its line, no finish line, status 1, nothing sent.
TEST_F(WalkTest, PathThatIsNoFolderEndsTheRun) {
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {root + "/nothing-here", "Error: cannot find path: " + root + "/nothing-here"},
        // An empty name would otherwise become the bare separator: the root folder.
        {"", "Error: cannot find path: "},
        {root + "/a.pdf", "Error: not a folder: " + root + "/a.pdf"},
        {root + "/a.pdf/", "Error: cannot find path: " + root + "/a.pdf/"},
    };
    for (const auto& c : cases) {
        for (const char* listOnly : {"-ts", "-np"}) {
            ProgramResult r = box.RunDriver({c.path, "-s", listOnly});
            EXPECT_EQ(r.status, 1) << c.path;
            RunLog log = ParseLog(r.err);
            EXPECT_TRUE(log.started) << r.err;
            EXPECT_FALSE(log.finished) << r.err;
            EXPECT_EQ(log.body, Strings{c.line});
        }
    }
    EXPECT_EQ(box.RecordedCommands(), Strings{});
}

TEST_F(WalkTest, PathTooLongIsLoggedAndTheWalkGoesOn) {
    // A folder in which ok.pdf's full path is 259 characters, the most that
    // fits, and a file whose full path is 260.
    const std::string sub = root + "/sub/";
    ASSERT_LT(sub.size() + 7, 259u) << "sandbox path too long for this test";
    const std::string deep = sub + std::string(259 - 7 - sub.size(), 'd');
    MakeDirs(deep);
    const std::string longName = "ok1.pdf";
    WriteText(deep + "/ok.pdf", "%PDF-1.4\n");
    WriteText(deep + "/" + longName, "%PDF-1.4\n");
    ASSERT_EQ((deep + "/ok.pdf").size(), 259u);
    ASSERT_EQ((deep + "/" + longName).size(), 260u);

    // The whole tree is walked before the first file is logged.
    Strings expected{"Error: path too long: " + deep + "/" + longName};
    for (const std::string& path : Under({"a.pdf", "B.PDF", "z.pdf", "sub/b.pdf"})) expected.push_back(path);
    expected.push_back(deep + "/ok.pdf");
    expected.push_back(root + "/sub/deeper/c.pdf");
    expected.push_back(root + "/x.pdf/inner.pdf");
    EXPECT_EQ(Walk({root, "-s", "-m", "*.pdf"}), expected);
}

TEST_F(WalkTest, FolderPrefixAndMaskThatDoNotFit) {
    const std::string mask(300, '*');
    EXPECT_EQ(Walk({root, "-m", mask}), Strings{"Error: path too long: " + root + "/" + mask});
}

}  // namespace
