// The result file (-r) against the fake plug-in: what each answer of the
// host becomes, and what a check job asks of the host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DriverHarness.h"

namespace {

using Strings = std::vector<std::string>;
using Json = nlohmann::json;

struct AnswerCase {
    const char* name;
    FakePluginOptions plugin;
    Strings options;
    const char* result;
    std::string error;  // the result's error text begins with this
    int status;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ResultOfAnswer : public DocsFolderTest, public ::testing::WithParamInterface<AnswerCase> {};

// clang-format off
const AnswerCase kAnswers[] = {
    {"Done",            {},                        {"-u", "pw"},        "secured",  "",                                  0},
    {"HostError",       {"the host says no"},      {"-u", "pw"},        "refused",  "the host says no",                  0},
    {"NotProcessed",    {"", true},                {"-u", "pw"},        "failed",   "cannot execute DDE Command: Not Processed", 0},
    {"ListOnly",        {},                        {"-u", "pw", "-ts"}, "skipped",  "",                                  0},
    {"CheckListOnly",   {},                        {"-u", "pw", "-ts", "-ck"}, "skipped", "",                            0},
    // A host that does not know checks answers as after a job, with no verdict.
    {"CheckNotDone",    {},                        {"-u", "pw", "-ck"}, "failed",   "the host did not check the file",   1},
};
// clang-format on

TEST_P(ResultOfAnswer, IsOneLineAndCountedInTheRun) {
    const AnswerCase& c = GetParam();
    const std::string path = AddFile("a.pdf");
    box.StartPlugin(c.plugin);
    const std::string results = box.WorkDir() + "/results.jsonl";
    Strings args{folder, "-r", results};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult r = box.RunDriver(args);
    EXPECT_EQ(r.status, c.status) << r.err;

    const Strings lines = Lines(ReadFile(results));
    ASSERT_EQ(lines.size(), 2u) << ReadFile(results);
    const Json file = Json::parse(lines[0]);
    EXPECT_EQ(file["path"], path);
    EXPECT_EQ(file["result"], c.result);
    EXPECT_EQ(std::string(file["error"]).rfind(c.error, 0), 0u) << file["error"];
    EXPECT_EQ(c.error.empty(), std::string(file["error"]).empty()) << file["error"];
    EXPECT_EQ(file["size_before"], 9);
    EXPECT_EQ(file["size_after"], 9);
    const Json run = Json::parse(lines[1])["run"];
    EXPECT_EQ(run[c.result], 1);
    EXPECT_EQ(run["status"], c.status);
    EXPECT_EQ(run["interrupted"], false);
    // The log's error line says what the result's error says.
    if (!c.error.empty()) {
        EXPECT_NE(r.err.find("Error: " + std::string(file["error"]) + "\n"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Results, ResultOfAnswer, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& param) { return param.param.name; });

// A check job says so in the block's request byte and names no target, so
// that a host that knows no checks cannot save the file.
using CheckJob = DocsFolderTest;

TEST_F(CheckJob, AsksForACheckAndNamesNoTarget) {
    AddFile("a.pdf");
    box.StartPlugin();
    for (const char* mode : {"secure", "check"}) {
        SCOPED_TRACE(mode);
        Strings args{folder, "-u", "pw", "-np"};
        if (std::string(mode) == "check") args.push_back("-ck");
        box.RunDriver(args);
    }
    const Strings blocks = box.RecordedBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].substr(1046, 2), std::string(2, '\0'));
    EXPECT_EQ(blocks[1].substr(1046, 2), std::string("\1\0", 2));
    EXPECT_EQ(blocks[0].substr(12, 261), blocks[0].substr(273, 261)) << "a job saves where it read";
    EXPECT_EQ(blocks[1].substr(12, 261), blocks[0].substr(12, 261));
    EXPECT_EQ(blocks[1].substr(273, 261), std::string(261, '\0'));
    EXPECT_EQ(blocks[1].substr(534, 1046 - 534), blocks[0].substr(534, 1046 - 534)) << "passwords as a job's";
    EXPECT_EQ(blocks[1].substr(1048), blocks[0].substr(1048)) << "permissions and flags as a job's";
}

}  // namespace
