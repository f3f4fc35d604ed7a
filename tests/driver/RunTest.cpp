// The driver's front door and its run as a user sees them: usage, banner,
// exit status, the failures that end a run before any file is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "FixtureFactory.h"
#include "OptionTable.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kUsage =
    "Usage: nvdriver [-v] PathName [-m Mask] [-s] [-u UserPW] [-o OwnerPW] [-uf File] [-of File] [-no] [-ns] "
    "[-np] [-ne] [-nc] [-nn] [-na] [-nx] [-nw] [-lz] [-ct] [-dt] [-ts] [-to TimeOut] [-j Jobs] [-l LogFile] "
    "[-fl ListFile] [-r ResultFile] [-ck]\n";

// Nothing was started and nothing written: no runtime entries, no temp files, no log.
void ExpectNothingStarted(const Sandbox& box) {
    EXPECT_EQ(ListFolder(box.RuntimeDir()), Strings{"temp"});  // made by the sandbox
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
    EXPECT_FALSE(Exists(box.WorkDir() + "/run.log"));
}

TEST(DriverFrontDoor, UsageOnStandardErrorWithStatusOne) {
    Sandbox box{Sandbox::Role::kDriver};
    const std::string log = box.WorkDir() + "/run.log";
    for (const Strings& args : {Strings{}, Strings{"-s", "-np"}, Strings{"-m", "*.pdf", "-l", log}}) {
        ProgramResult r = box.RunBuildDriver(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
        ExpectNothingStarted(box);
    }
}

// The README shows the usage line as the program prints it.
TEST(DriverFrontDoor, ReadmeShowsTheUsageLine) {
    const std::string readme = ReadFile(std::string(NV_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    EXPECT_NE(readme.find("\n    " + kUsage), std::string::npos);
}

// Every file under folder with its content.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
    return files;
}

// The files of before that are gone or changed in after, and the new files of after.
Strings Changed(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    Strings changed;
    for (const auto& [path, content] : before) {
        auto found = after.find(path);
        if (found == after.end() || found->second != content) changed.push_back(path);
    }
    for (const auto& entry : after)
        if (before.count(entry.first) == 0) changed.push_back(entry.first);
    return changed;
}

std::string Expand(std::string text, const std::string& folder) {
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + folder.size()))
        text.replace(at, 5, folder);
    return text;
}

struct BadLine {
    const char* name;
    Strings args;         // {dir}: the folder of documents
    std::string problem;  // the line before the usage line, after "nvdriver: "
};

void PrintTo(const BadLine& c, std::ostream* out) { *out << c.name; }

// clang-format off
const BadLine kBadLines[] = {
    // A password forgotten: the next option is not taken for it.
    {"DashedUserPassword",   {"{dir}", "-m", "a.pdf", "-u", "-dash", "-np"},
     "-u needs a value (UserPW), not \"-dash\": a password cannot begin with '-'"},
    {"UserPasswordLast",     {"{dir}", "-np", "-u"},          "-u needs a value (UserPW)"},
    {"OwnerPasswordBeforeAnOption", {"{dir}", "-o", "-x"},
     "-o needs a value (OwnerPW), not \"-x\": a password cannot begin with '-'"},
    {"MaskLast",             {"{dir}", "-u", "x", "-m"},       "-m needs a value (Mask)"},
    {"MaskBeforeAnOption",   {"-m", "-s", "{dir}", "-u", "x"},
     "-m needs a value (Mask), not \"-s\": a value cannot begin with '-'"},
    {"LogFileLast",          {"{dir}", "-ts", "-l"},           "-l needs a value (LogFile)"},
    {"PasswordFileLast",     {"{dir}", "-uf"},                 "-uf needs a value (File)"},
    {"TimeOutLast",          {"{dir}", "-to"},                 "-to needs a value (TimeOut)"},
    // Unknown options, whatever they look like.
    {"MisspeltFlag",         {"{dir}", "-u", "x", "-nP"},      "unknown option \"-nP\" (options are case-sensitive: -np)"},
    {"UnknownFlag",          {"{dir}", "-x"},                  "unknown option \"-x\""},
    {"LongOption",           {"{dir}", "--subfolders"},        "unknown option \"--subfolders\""},
    {"LongerName",           {"{dir}", "-mask", "x"},          "unknown option \"-mask\""},
    {"LoneDash",             {"{dir}", "-"},                   "unknown option \"-\""},
    // Numbers out of range.
    {"TimeOutNotANumber",    {"{dir}", "-to", "abc"},          "-to needs a time-out in milliseconds from 1 to 2147483647, not \"abc\""},
    {"TimeOutTrailingText",  {"{dir}", "-to", "5s"},           "-to needs a time-out in milliseconds from 1 to 2147483647, not \"5s\""},
    {"TimeOutZero",          {"{dir}", "-to", "0"},            "-to needs a time-out in milliseconds from 1 to 2147483647, not \"0\""},
    {"TimeOutTooLong",       {"{dir}", "-to", "2147483648"},   "-to needs a time-out in milliseconds from 1 to 2147483647, not \"2147483648\""},
    {"TimeOutNegative",      {"{dir}", "-to", "-1"},           "-to needs a value (TimeOut), not \"-1\": a value cannot begin with '-'"},
    {"JobsTooMany",          {"{dir}", "-j", "65"},            "-j needs a number of jobs from 1 to 64, not \"65\""},
    // A mask the shell expanded, and masks that are paths.
    {"ExpandedMask",         {"{dir}", "-m", "a.pdf", "b.pdf", "-u", "x"},
     "surplus argument \"b.pdf\" after the folder \"{dir}\"; quote a mask that the shell would expand, as in -m \"*.pdf\""},
    {"MaskInASubfolder",     {"{dir}", "-m", "sub/q1.pdf", "-u", "zz"},
     "-m takes a file-name pattern, not a path: \"sub/q1.pdf\"; give the folder as PathName, and -s for its subfolders"},
    {"MaskOutsideTheFolder", {"{dir}", "-m", "../other/f.pdf", "-u", "zz"},
     "-m takes a file-name pattern, not a path: \"../other/f.pdf\"; give the folder as PathName, and -s for its subfolders"},
    // Two sources for one password.
    {"UserPasswordTwice",    {"{dir}", "-u", "x", "-uf", "-"}, "-u and -uf both give the user password"},
    // The first problem is the one named, and a bad line wins over a missing folder.
    {"FirstProblemNamed",    {"{dir}", "-x", "-u"},            "unknown option \"-x\""},
    {"BeforeTheFolderIsLookedAt", {"{dir}/none", "-s", "-y"},  "unknown option \"-y\""},
};
// clang-format on

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

// A bad command line weakens nothing: it is named, the usage line follows,
// status 1, and nothing is started or touched. The build's own driver finds
// the build's real host, so a line that was run would change the documents.
TEST_P(BadCommandLine, IsNamedAndTouchesNothing) {
    const BadLine& c = GetParam();
    Sandbox box{Sandbox::Role::kDriver};
    const std::string docs = box.WorkDir() + "/docs";
    std::filesystem::create_directories(docs + "/sub");
    std::filesystem::create_directories(box.WorkDir() + "/other");
    for (const std::string& file : {docs + "/a.pdf", docs + "/b.pdf", docs + "/sub/q1.pdf",
                                    box.WorkDir() + "/other/f.pdf"})
        fixtures::WriteTextPdf(file, 1, "a document");
    const auto before = Snapshot(box.WorkDir());

    Strings args;
    for (const std::string& arg : c.args) args.push_back(Expand(arg, docs));
    ProgramResult r = box.RunBuildDriver(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nvdriver: " + Expand(c.problem, docs) + "\n" + kUsage);
    EXPECT_EQ(Changed(before, Snapshot(box.WorkDir())), Strings{});
    ExpectNothingStarted(box);
}

INSTANTIATE_TEST_SUITE_P(DriverFrontDoor, BadCommandLine, ::testing::ValuesIn(kBadLines),
                         [](const ::testing::TestParamInfo<BadLine>& param) { return param.param.name; });

// The conventions of Unix tools: help and the version on standard output,
// status 0, whatever else the line holds; nothing started.
TEST(DriverFrontDoor, HelpAndVersionOnStandardOutput) {
    Sandbox box{Sandbox::Role::kDriver};
    const struct {
        Strings args;
        std::string out;
    } cases[] = {
        {{"--help"}, HelpText("nvdriver")},
        {{"-h"}, HelpText("nvdriver")},
        {{box.WorkDir(), "-x", "--help", "-u"}, HelpText("nvdriver")},
        {{"--version"}, std::string("nvdriver ") + NV_VERSION + "\n"},
        {{"-v", box.WorkDir(), "--version"}, std::string("nvdriver ") + NV_VERSION + "\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = box.RunBuildDriver(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        ExpectNothingStarted(box);
    }
    // The help names every option once, after the usage line.
    const std::string help = HelpText("nvdriver");
    EXPECT_EQ(help.rfind(kUsage, 0), 0u);
    for (size_t i = 0; i < kOptionCount; ++i) {
        const std::string row = "\n  " + OptionSynopsis(kOptionTable[i]) + " ";
        EXPECT_NE(help.find(row), std::string::npos) << row;
        EXPECT_EQ(help.find(row), help.rfind(row)) << row;
    }
}

TEST(DriverFrontDoor, VersionWinsOverEverythingElse) {
    Sandbox box{Sandbox::Role::kDriver};
    const std::string log = box.WorkDir() + "/run.log";
    for (const Strings& args : {Strings{"-v"}, Strings{box.WorkDir(), "-v", "-s", "-l", log},
                                Strings{"-l", log, "-np", "-v", box.WorkDir()}}) {
        ProgramResult r = box.RunBuildDriver(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        Strings lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0], "nvdriver");
        EXPECT_EQ(lines[1].substr(0, 1), "\t");
        EXPECT_EQ(r.err.back(), '\n');
        ExpectNothingStarted(box);
    }
}

TEST(DriverRun, NoServerEndsTheRunBeforeTheWalk) {
    Sandbox box{Sandbox::Role::kDriver};
    WriteText(box.WorkDir() + "/a.pdf", "%PDF-1.4\n");
    ProgramResult r = box.RunDriver({box.WorkDir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.launchError);
    EXPECT_TRUE(log.started);
    EXPECT_FALSE(log.finished);
    EXPECT_EQ(log.body, Strings{"Error: cannot connect to DDE Server: No Conv Established"});
}

TEST(DriverRun, ListOnlyStillNeedsTheServer) {
    Sandbox box{Sandbox::Role::kDriver};
    ProgramResult r = box.RunDriver({box.WorkDir(), "-ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ParseLog(r.err).body, Strings{"Error: cannot connect to DDE Server: No Conv Established"});
}

TEST(DriverRun, PasswordLongerThanTheFieldRefusesTheRun) {
    const std::string tooLong(256, 'p');
    for (const Strings& passwords : {Strings{"-u", tooLong}, Strings{"-o", tooLong}}) {
        Sandbox box{Sandbox::Role::kDriver};
        box.StartPlugin();
        WriteText(box.WorkDir() + "/a.pdf", "%PDF-1.4\n");
        Strings args{box.WorkDir()};
        args.insert(args.end(), passwords.begin(), passwords.end());
        ProgramResult r = box.RunDriver(args);
        EXPECT_EQ(r.status, 1);
        RunLog log = ParseLog(r.err);
        EXPECT_TRUE(log.started);
        EXPECT_FALSE(log.finished);
        EXPECT_EQ(log.body, Strings{"Error: password too long"});
        EXPECT_EQ(box.RecordedCommands(), Strings{});
        EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
    }
}

TEST(DriverRun, EmptyFolderStartsAndFinishesWithStatusZero) {
    Sandbox box{Sandbox::Role::kDriver};
    box.StartPlugin();
    ProgramResult r = box.RunDriver({box.WorkDir()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.launchError);
    EXPECT_TRUE(log.started);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(log.body, Strings{});
}

}  // namespace
