// -j: how many files a run may have in flight at once. Its value is checked
// like any other bad option (usage line, status 1, nothing started), and a
// run with one server behind the service goes file after file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCommandLine.h"
#include "DriverHarness.h"
#include "JobCount.h"
#include "StartOrder.h"

namespace {

using Strings = std::vector<std::string>;

struct JobsCase {
    const char* name;
    std::vector<const char*> args;
    bool good;
    int jobs;  // when good
};

const JobsCase kJobsCases[] = {
    {"NotGivenIsOne", {"nvdriver", "docs"}, true, 1},
    {"One", {"nvdriver", "docs", "-j", "1"}, true, 1},
    {"Three", {"nvdriver", "-j", "3", "docs"}, true, 3},
    {"LeadingZeros", {"nvdriver", "docs", "-j", "007"}, true, 7},
    {"TheMost", {"nvdriver", "docs", "-j", "64"}, true, kMostJobs},
    {"LastOneWins", {"nvdriver", "docs", "-j", "2", "-j", "5"}, true, 5},
    {"Zero", {"nvdriver", "docs", "-j", "0"}, false, 0},
    {"Negative", {"nvdriver", "docs", "-j", "-2"}, false, 0},
    {"Plus", {"nvdriver", "docs", "-j", "+2"}, false, 0},
    {"AboveTheMost", {"nvdriver", "docs", "-j", "65"}, false, 0},
    {"Overflowing", {"nvdriver", "docs", "-j", "99999999999999999999"}, false, 0},
    {"NotANumber", {"nvdriver", "docs", "-j", "many"}, false, 0},
    {"TrailingText", {"nvdriver", "docs", "-j", "3x"}, false, 0},
    {"Empty", {"nvdriver", "docs", "-j", ""}, false, 0},
    {"Missing", {"nvdriver", "docs", "-j"}, false, 0},
    // The value is not a folder name either.
    {"ValueBeforeFolderIsNotTheFolder", {"nvdriver", "-j", "4"}, false, 0},
    {"BadValueBesideOtherOptions", {"nvdriver", "docs", "-np", "-j", "0", "-to", "100"}, false, 0},
};

class JobsOption : public ::testing::TestWithParam<JobsCase> {};

TEST_P(JobsOption, TakesACountFromOneToTheMost) {
    const JobsCase& c = GetParam();
    CCommandLine line;
    EXPECT_EQ(line.Parse(static_cast<int>(c.args.size()), c.args.data()), c.good);
    if (c.good) {
        EXPECT_EQ(line.jobs, c.jobs);
        EXPECT_STREQ(line.PathName, "docs");
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, JobsOption, ::testing::ValuesIn(kJobsCases),
                         [](const ::testing::TestParamInfo<JobsCase>& param) { return param.param.name; });

using JobsRun = DocsFolderTest;

TEST_F(JobsRun, BadCountShowsTheUsageAndStartsNothing) {
    AddFile("a.pdf");
    const std::string log = box.WorkDir() + "/run.log";
    for (const char* value : {"0", "-1", "65", "two"}) {
        SCOPED_TRACE(value);
        ProgramResult r = box.RunBuildDriver({folder, "-j", value, "-l", log});
        EXPECT_EQ(r.status, 1);
        const Strings lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind("nvdriver: -j needs ", 0), 0u) << r.err;
        EXPECT_EQ(lines[1].rfind("Usage: nvdriver ", 0), 0u) << r.err;
        EXPECT_NE(lines[1].find(" [-to TimeOut] [-j Jobs] [-l LogFile] "), std::string::npos) << r.err;
        EXPECT_EQ(ListFolder(box.RuntimeDir()), Strings{"temp"});  // made by the sandbox
        EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
        EXPECT_FALSE(Exists(log));
    }
}

// With one server behind the service, several jobs make the same run as one:
// the same log, the same jobs in the same order (a large file and a second
// folder, which several servers would start in another order, included), no
// job file left.
TEST_F(JobsRun, OneServerRunsTheFilesOneAfterAnother) {
    const std::string a = AddFile("a.pdf"), b = AddFile("b.pdf");
    const std::string c = folder + "/c.pdf";
    WriteText(c, "%PDF-1.4\n" + std::string(kLargeFileBytes, '%'));
    MakeDirs(folder + "/sub");
    const std::string d = AddFile("sub/d.pdf");
    box.StartPlugin();
    ProgramResult serial = box.RunDriver({folder, "-s", "-j", "1"});
    ASSERT_EQ(serial.status, 0) << serial.err;
    const Strings serialBlocks = box.RecordedBlocks();
    ASSERT_EQ(serialBlocks.size(), 4u) << serial.err;

    ProgramResult several = box.RunDriver({folder, "-s", "-j", "3"});
    EXPECT_EQ(several.status, 0) << several.err;
    RunLog log = ParseLog(several.err);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(log.body, (Strings{a, b, c, d}));
    EXPECT_EQ(log.body, ParseLog(serial.err).body);
    Strings blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(Strings(blocks.begin() + 4, blocks.end()), serialBlocks);
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

// Several fake plug-ins as servers of the one service: whatever each answers
// (its error text, a refusal), the log of -j 3 is the log of -j 1, every file
// is sent once and each server gets a share.
struct AnswerCase {
    const char* name;
    FakePluginOptions answer;
};

class JobsOnSeveralServers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(JobsOnSeveralServers, LogAsOneJobAtATime) {
    Sandbox box{Sandbox::Role::kDriver};
    const std::string folder = box.WorkDir() + "/docs";
    MakeDirs(folder);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf"})
        WriteText(folder + "/" + name, "%PDF-1.4\n");
    box.StartPlugin(GetParam().answer);
    ProgramResult serial = box.RunDriver({folder, "-j", "1"});
    ASSERT_EQ(box.RecordedCommands().size(), 6u) << serial.err;

    box.StartMorePlugins(2, GetParam().answer);
    ProgramResult several = box.RunDriver({folder, "-j", "3"});
    EXPECT_EQ(several.status, serial.status) << several.err;
    RunLog log = ParseLog(several.err);
    EXPECT_TRUE(log.finished) << several.err;
    EXPECT_EQ(log.body, ParseLog(serial.err).body);
    EXPECT_GT(log.body.size(), 6u) << "each file has an error line: " << several.err;

    const size_t first = box.RecordedCommands().size() - 6;
    const size_t second = box.RecordedCommandsIn(box.MoreRecordDir(1)).size();
    const size_t third = box.RecordedCommandsIn(box.MoreRecordDir(2)).size();
    EXPECT_EQ(first + second + third, 6u);
    EXPECT_GE(first, 1u);
    EXPECT_GE(second, 1u);
    EXPECT_GE(third, 1u);
    EXPECT_EQ(ListFolder(box.TempDir()), Strings{});
}

const AnswerCase kAnswerCases[] = {
    {"ErrorText", {"the document is damaged", false, 0}},
    {"Refused", {"", true, 0}},
    {"ErrorTextAfterAWhile", {"too slow to notice", false, 50}},
};

INSTANTIATE_TEST_SUITE_P(Answers, JobsOnSeveralServers, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& param) { return param.param.name; });

}  // namespace
