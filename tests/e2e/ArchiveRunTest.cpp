// Runs over large archives through the real driver and host: files from a
// list (-fl), a JSON result per file (-r), a re-run that leaves the files
// already secured as asked byte for byte as they are, and a check (-ck) that
// changes nothing. Secured files are checked with qpdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/DriverLog.h"
#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

using Strings = std::vector<std::string>;
using Json = nlohmann::json;

const char kUser[] = "U-secret";
const char kOwner[] = "O-secret";
// The security the runs below ask for, unless a test says otherwise.
const Strings kAsked{"-u", kUser, "-o", kOwner, "-np"};

Strings Join(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines of a result file, each parsed.
std::vector<Json> Results(const std::string& text) {
    std::vector<Json> lines;
    for (const std::string& line : Lines(text)) lines.push_back(Json::parse(line));
    return lines;
}

// The file objects of a result file by path, and its run object.
struct ResultSet {
    std::map<std::string, Json> files;
    std::vector<std::string> order;
    Json run;
};

ResultSet ReadResults(const std::string& text) {
    ResultSet set;
    for (const Json& line : Results(text)) {
        if (line.contains("run")) {
            set.run = line["run"];
            continue;
        }
        set.order.push_back(line["path"]);
        set.files[line["path"]] = line;
    }
    return set;
}

// What qpdf shows of the file's encryption with the password.
std::string Encryption(const std::string& path, const std::string& password) {
    return RunThroughFiles({"qpdf", "--password=" + password, "--show-encryption", path}).out;
}

bool SecuredAsAsked(const std::string& path) {
    const std::string asUser = Encryption(path, kUser);
    return asUser.find("R = 6") != std::string::npos && asUser.find("P = -8\n") != std::string::npos &&
           asUser.find("Supplied password is user password") != std::string::npos &&
           Encryption(path, kOwner).find("Supplied password is owner password") != std::string::npos;
}

// The text with the tree's path shown as TREE.
std::string Shown(std::string text, const std::string& tree) {
    for (size_t at = text.find(tree); at != std::string::npos; at = text.find(tree))
        text.replace(at, tree.size(), "TREE");
    return text;
}

// The log without its start and finish lines, with the tree's path as TREE.
Strings Body(const std::string& log, const std::string& tree) {
    Strings body;
    for (const std::string& line : FileLines(log)) body.push_back(Shown(line, tree));
    return body;
}

class ArchiveRun : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures_ = sandbox_.MakeFolder("fixtures");
        ProgramResult made = RunThroughFiles({FixtureMaker(), fixtures_});
        ASSERT_EQ(made.status, 0) << made.err;
        driver_ = sandbox_.SandboxDriver({"--idle-seconds", "30"});
    }

    void Place(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [fixture, name] : files) {
            fs::create_directories(fs::path(folder + "/" + name).parent_path());
            fs::copy_file(fixtures_ + "/" + fixture, folder + "/" + name);
        }
    }

    ProgramResult Run(const Strings& args) const { return RunThroughFiles(Join({driver_}, args)); }

    // The driver with its standard input read from a file that holds input.
    ProgramResult RunWithInput(const Strings& args, const std::string& input) const {
        const std::string inputFile = sandbox_.Root() + "/input";
        WriteText(inputFile, input);
        return RunThroughFiles(Join({"/bin/sh", "-c", "exec \"$@\" < \"$0\"", inputFile, driver_}, args));
    }

    // A copy of text.pdf secured by a run of its own with the options.
    std::string SecuredCopy(const std::string& name, const Strings& options) {
        const std::string folder = sandbox_.MakeFolder("prepare-" + name);
        Place(folder, {{"text.pdf", "doc.pdf"}});
        ProgramResult run = Run(Join({folder}, options));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 3u) << name << ": " << run.err;
        return folder + "/doc.pdf";
    }

    std::map<std::string, std::string> Contents(const std::string& tree) const {
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            if (entry.is_regular_file()) contents[entry.path().string()] = ReadFile(entry.path().string());
        return contents;
    }

    Sandbox sandbox_;
    std::string fixtures_;
    std::string driver_;
};

// Each kind of file that a re-run or a check meets, against the security
// asked for: -u U-secret -o O-secret -np.
struct Kind {
    const char* name;
    Strings securedWith;  // the options that secured it before; empty: a fixture as it is
    const char* fixture;  // used when securedWith is empty
    const char* checked;  // the result of -ck
    const char* rerun;    // the result of a run that secures
};

// clang-format off
const Kind kKinds[] = {
    {"same",           {"-u", kUser, "-o", kOwner, "-np"},  nullptr,          "as-asked",          "already-secured"},
    {"plain",          {},                                  "text.pdf",       "not-secured",       "secured"},
    {"otherRights",    {"-u", kUser, "-o", kOwner, "-nc"},  nullptr,          "secured-otherwise", "refused"},
    {"otherOwner",     {"-u", kUser, "-o", "other", "-np"}, nullptr,          "secured-otherwise", "refused"},
    {"otherUser",      {"-u", "other", "-o", kOwner, "-np"}, nullptr,         "secured-otherwise", "refused"},
    {"noUser",         {"-o", kOwner, "-np"},               nullptr,          "secured-otherwise", "refused"},
    {"bothOther",      {"-u", "x", "-o", "y", "-np"},       nullptr,          "cannot-tell",       "refused"},
    {"foreignUserPw",  {},                                  "userpw.pdf",     "cannot-tell",       "refused"},
    {"foreignOwnerPw", {},                                  "restricted.pdf", "secured-otherwise", "refused"},
    {"notPdf",         {},                                  "notpdf.pdf",     "refused",           "refused"},
};
// clang-format on

TEST_F(ArchiveRun, ReRunAndCheckTellEachKindOfFileAndChangeOnlyThePlainOne) {
    const std::string tree = sandbox_.MakeFolder("tree");
    for (const Kind& kind : kKinds) {
        const std::string target = tree + "/" + kind.name + ".pdf";
        if (kind.securedWith.empty())
            fs::copy_file(fixtures_ + "/" + kind.fixture, target);
        else
            fs::copy_file(SecuredCopy(kind.name, kind.securedWith), target);
    }
    const auto before = Contents(tree);

    // The check: one line for each file after its path, nothing changed, status 1.
    const std::string checkFile = sandbox_.Root() + "/check.jsonl";
    ProgramResult check = Run(Join({tree, "-ck", "-r", checkFile}, kAsked));
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(Contents(tree), before);
    ResultSet checked = ReadResults(ReadFile(checkFile));
    const std::map<std::string, std::string> kLines{{"as-asked", "Check: secured as asked"},
                                                    {"not-secured", "Check: not secured"},
                                                    {"secured-otherwise", "Check: secured otherwise"},
                                                    {"cannot-tell", "Check: cannot tell without a password"}};
    const Strings checkLog = Body(check.err, tree);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = tree + "/" + kind.name + ".pdf";
        ASSERT_EQ(checked.files.count(path), 1u) << ReadFile(checkFile);
        EXPECT_EQ(checked.files[path]["result"], kind.checked);
        EXPECT_EQ(checked.files[path]["size_before"], checked.files[path]["size_after"]);
        const auto at =
            std::find(checkLog.begin(), checkLog.end(), "TREE/" + std::string(kind.name) + ".pdf");
        ASSERT_NE(at, checkLog.end()) << check.err;
        ASSERT_NE(at + 1, checkLog.end());
        if (kLines.count(kind.checked))
            EXPECT_EQ(*(at + 1), kLines.at(kind.checked));
        else
            EXPECT_EQ((at + 1)->rfind("Error: cannot check ", 0), 0u) << *(at + 1);
    }
    EXPECT_EQ(checked.run["as-asked"], 1);
    EXPECT_EQ(checked.run["secured-otherwise"], 5);
    EXPECT_EQ(checked.run["cannot-tell"], 2);
    EXPECT_EQ(checked.run["status"], 1);

    // A run that secures: the file secured as asked is reported so and kept
    // byte for byte, the plain one is secured, every other keeps its refusal.
    const std::string secureFile = sandbox_.Root() + "/secure.jsonl";
    ProgramResult secure = Run(Join({tree, "-r", secureFile}, kAsked));
    EXPECT_EQ(secure.status, 0) << secure.err;
    ResultSet secured = ReadResults(ReadFile(secureFile));
    const Strings secureLog = Body(secure.err, tree);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = tree + "/" + kind.name + ".pdf";
        EXPECT_EQ(secured.files[path]["result"], kind.rerun);
        const auto at =
            std::find(secureLog.begin(), secureLog.end(), "TREE/" + std::string(kind.name) + ".pdf");
        ASSERT_NE(at, secureLog.end()) << secure.err;
        const std::string next = at + 1 != secureLog.end() ? *(at + 1) : "";
        if (std::string(kind.rerun) == "secured") {
            EXPECT_TRUE(SecuredAsAsked(path));
            EXPECT_NE(ReadFile(path), before.at(path));
            continue;
        }
        EXPECT_EQ(ReadFile(path), before.at(path));
        if (std::string(kind.rerun) == "already-secured") {
            EXPECT_EQ(next, "Already secured as asked: left unchanged");
            EXPECT_EQ(secured.files[path]["error"], "");
        } else {
            EXPECT_EQ(next, "Error: " + Shown(secured.files[path]["error"], tree));
        }
    }
    EXPECT_EQ(secured.files[tree + "/otherUser.pdf"]["error"],
              "cannot open " + tree + "/otherUser.pdf: a password is needed");
    EXPECT_EQ(secured.run,
              Json::parse(R"({"secured":1,"already-secured":1,"refused":8,"failed":0,"skipped":0,)"
                          R"("status":0,"interrupted":false})"));

    // The two files now secured as asked check as such: status 0.
    const std::string good = sandbox_.Root() + "/good.txt";
    WriteText(good, "same.pdf\nplain.pdf\n");
    ProgramResult goodCheck = Run(Join({tree, "-ck", "-fl", good}, kAsked));
    EXPECT_EQ(goodCheck.status, 0) << goodCheck.err;
    EXPECT_EQ(Body(goodCheck.err, tree), (Strings{"TREE/same.pdf", "Check: secured as asked",
                                                  "TREE/plain.pdf", "Check: secured as asked"}));
}

// Without an owner password the host gives each file a random one: the user
// password and the permission word alone tell a file secured as asked.
TEST_F(ArchiveRun, WithoutAnOwnerPasswordTheUserPasswordAndPermissionsDecide) {
    for (const Strings& asked : {Strings{"-u", kUser, "-np"}, Strings{"-np", "-nc"}}) {
        SCOPED_TRACE(asked[0]);
        const std::string tree = sandbox_.MakeFolder("tree" + asked[0]);
        Place(tree, {{"text.pdf", "a.pdf"}});
        ASSERT_EQ(Run(Join({tree}, asked)).status, 0);
        const std::string secured = ReadFile(tree + "/a.pdf");

        ProgramResult again = Run(Join({tree}, asked));
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(Body(again.err, tree), (Strings{"TREE/a.pdf", "Already secured as asked: left unchanged"}));
        EXPECT_EQ(ReadFile(tree + "/a.pdf"), secured);

        ProgramResult check = Run(Join({tree, "-ck"}, asked));
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(Body(check.err, tree), (Strings{"TREE/a.pdf", "Check: secured as asked"}));

        // Another permission word is not as asked, and keeps today's refusal.
        Strings other = asked;
        other.push_back("-ne");
        const Strings otherRun = Body(Run(Join({tree}, other)).err, tree);
        ASSERT_EQ(otherRun.size(), 2u);
        EXPECT_EQ(otherRun[1].rfind("Error: cannot ", 0), 0u) << otherRun[1];
        EXPECT_EQ(Body(Run(Join({tree, "-ck"}, other)).err, tree),
                  (Strings{"TREE/a.pdf", "Check: secured otherwise"}));
        EXPECT_EQ(ReadFile(tree + "/a.pdf"), secured);
    }
}

// A list names the files: in its order, relative to PathName or absolute,
// with the walk's rules for what lies outside the folder; a run broken off
// halfway and run again finishes the rest, and its results are appended.
TEST_F(ArchiveRun, ListedFilesAreSecuredInTheListsOrderAndARerunFinishesTheRest) {
    const std::string outside = sandbox_.MakeFolder("outside");
    Place(outside, {{"text.pdf", "o.pdf"}, {"text.pdf", "x.pdf"}});
    std::vector<std::string> logs;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const std::string tree = sandbox_.MakeFolder(std::string("tree-") + jobs);
        Place(tree, {{"text.pdf", "a.pdf"},
                     {"images.pdf", "z.pdf"},
                     {"text.pdf", "sub/b.pdf"},
                     {"notpdf.pdf", "c.pdf"},
                     {"text.pdf", "real/r.pdf"},
                     {"text.pdf", "unlisted.pdf"}});
        fs::create_symlink(outside + "/o.pdf", tree + "/out-link.pdf");
        fs::create_symlink("a.pdf", tree + "/in-link.pdf");
        fs::create_symlink(outside, tree + "/linked");
        const auto outsideBefore = Contents(outside);
        const std::string unlisted = ReadFile(tree + "/unlisted.pdf");

        // The first run is broken off after two files: its list held only those.
        const std::string results = sandbox_.Root() + "/results-" + jobs + ".jsonl";
        const std::string half = sandbox_.Root() + "/half-" + jobs + ".txt";
        WriteText(half, "z.pdf\n" + tree + "/sub/b.pdf\n");
        ASSERT_EQ(Run(Join({tree, "-fl", half, "-r", results, "-j", jobs}, kAsked)).status, 0);

        const std::string list = sandbox_.Root() + "/list-" + jobs + ".txt";
        WriteText(list, "z.pdf\r\n" + tree + "/sub/b.pdf\nc.pdf\n\n" + outside +
                            "/x.pdf\n../outside/x.pdf\n"
                            "out-link.pdf\nlinked/o.pdf\nin-link.pdf\nmissing.pdf\nreal/r.pdf\n");
        ProgramResult run = Run(Join({tree, "-fl", list, "-r", results, "-j", jobs}, kAsked));
        EXPECT_EQ(run.status, 0) << run.err;
        const Strings body = Body(run.err, tree);
        std::string log;
        for (const std::string& line : body) log += line + "\n";
        logs.push_back(log);
        EXPECT_EQ(
            body,
            (Strings{"TREE/z.pdf", "Already secured as asked: left unchanged", "TREE/sub/b.pdf",
                     "Already secured as asked: left unchanged", "TREE/c.pdf",
                     "Error: cannot open TREE/c.pdf: not a PDF file", outside + "/x.pdf",
                     "Error: listed file outside the folder: " + outside + "/x.pdf", "TREE/../outside/x.pdf",
                     "Error: listed file outside the folder: TREE/../outside/x.pdf", "TREE/out-link.pdf",
                     "Error: link to a file outside the folder: TREE/out-link.pdf", "TREE/linked/o.pdf",
                     "Error: listed file reached through a linked folder: TREE/linked/o.pdf",
                     "TREE/in-link.pdf", "TREE/missing.pdf",
                     "Error: cannot open TREE/missing.pdf: no such file or folder", "TREE/real/r.pdf"}));

        for (const char* name : {"z.pdf", "sub/b.pdf", "a.pdf", "real/r.pdf"})
            EXPECT_TRUE(SecuredAsAsked(tree + "/" + name)) << name;
        EXPECT_TRUE(fs::is_symlink(tree + "/in-link.pdf"));
        EXPECT_EQ(Contents(outside), outsideBefore);
        EXPECT_EQ(ReadFile(tree + "/unlisted.pdf"), unlisted);

        // Both runs' lines, each run closed by its object.
        std::vector<Json> lines = Results(ReadFile(results));
        ASSERT_EQ(lines.size(), 2u + 1 + 10 + 1);
        EXPECT_EQ(lines[2]["run"]["secured"], 2);
        EXPECT_EQ(lines[13]["run"], Json::parse(R"({"secured":2,"already-secured":2,"refused":2,"failed":0,)"
                                                R"("skipped":4,"status":0,"interrupted":false})"));
        std::map<std::string, std::string> second;
        for (size_t i = 3; i < 13; ++i) second[lines[i]["path"]] = lines[i]["result"];
        EXPECT_EQ(second[tree + "/z.pdf"], "already-secured");
        EXPECT_EQ(second[tree + "/c.pdf"], "refused");
        EXPECT_EQ(second[tree + "/linked/o.pdf"], "skipped");
        EXPECT_EQ(second[tree + "/in-link.pdf"], "secured");
        EXPECT_EQ(second[tree + "/missing.pdf"], "refused");
        for (size_t i = 3; i < 13; ++i) {
            if (lines[i]["path"] != tree + "/real/r.pdf") continue;
            EXPECT_EQ(lines[i]["error"], "");
            EXPECT_EQ(lines[i]["size_before"], FileSize(fixtures_ + "/text.pdf"));
            EXPECT_EQ(lines[i]["size_after"], FileSize(tree + "/real/r.pdf"));
            EXPECT_GE(lines[i]["ms"], 0);
        }
    }
    EXPECT_EQ(logs[1], logs[0]) << "-j 3 logs as one job at a time";
}

// A list on standard input in the form find -print0 writes: any name, a line
// break included; the results on standard output.
TEST_F(ArchiveRun, NulSeparatedListOnStandardInputResultsOnStandardOutput) {
    const std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "two\nlines.pdf"}, {"text.pdf", "b.pdf"}});
    ProgramResult run =
        RunWithInput(Join({tree, "-fl", "-", "-r", "-"}, kAsked), std::string("b.pdf\0two\nlines.pdf\0", 20));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Body(run.err, tree), (Strings{"TREE/b.pdf", "TREE/two\\nlines.pdf"}));
    ResultSet results = ReadResults(run.out);
    EXPECT_EQ(results.order, (Strings{tree + "/b.pdf", tree + "/two\nlines.pdf"}));
    EXPECT_EQ(results.files[tree + "/two\nlines.pdf"]["result"], "secured");
    EXPECT_TRUE(SecuredAsAsked(tree + "/two\nlines.pdf"));
    EXPECT_EQ(results.run["secured"], 2);
}

// -ts over a list says what would be done and does nothing.
TEST_F(ArchiveRun, ListOnlyOverAListLogsTheRefusalsAndChangesNothing) {
    const std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    const std::string list = sandbox_.Root() + "/list.txt";
    WriteText(list, "a.pdf\n/etc/hostname\n");
    const auto before = Contents(tree);
    const std::string results = sandbox_.Root() + "/results.jsonl";
    ProgramResult run = Run(Join({tree, "-ts", "-fl", list, "-r", results}, kAsked));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Body(run.err, tree), (Strings{"TREE/a.pdf", "/etc/hostname",
                                            "Error: listed file outside the folder: /etc/hostname"}));
    EXPECT_EQ(Contents(tree), before);
    EXPECT_EQ(ReadResults(ReadFile(results)).run["skipped"], 2);
}

// A result file or a list that cannot be opened ends the run before any
// file is touched.
TEST_F(ArchiveRun, UnusableResultFileOrListTouchesNoFile) {
    const std::string tree = sandbox_.MakeFolder("tree");
    Place(tree, {{"text.pdf", "a.pdf"}});
    const std::string plain = ReadFile(tree + "/a.pdf");
    const std::string missing = sandbox_.Root() + "/no-folder/file";

    ProgramResult results = Run(Join({tree, "-r", missing}, kAsked));
    EXPECT_EQ(results.status, 1);
    EXPECT_EQ(Lines(results.err),
              (Strings{"Error: cannot open result file: " + missing + ": No such file or directory"}));

    ProgramResult list = Run(Join({tree, "-fl", missing}, kAsked));
    EXPECT_EQ(list.status, 1);
    const Strings lines = Lines(list.err);
    ASSERT_EQ(lines.size(), 2u) << list.err;
    EXPECT_EQ(lines[1], "Error: cannot read file list: " + missing + ": No such file or directory");
    EXPECT_EQ(ReadFile(tree + "/a.pdf"), plain);
}

}  // namespace
}  // namespace testsupport
