// Parse: which arguments become which settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCommandLine.h"

namespace {

// Keeps the line beside Parse's return value, so that a test can also look at the settings of a
// line that Parse refused.
struct Parsed {
    bool result;
    CCommandLine line;
};

// The vector may be a temporary that is gone when the test reads the result. The texts in it are
// string literals, which live on, so a setting that points at one stays valid.
Parsed ParseArgs(const std::vector<const char*>& args) {
    // Every parse starts from a fresh line, so a setting that no argument touched shows its
    // default.
    Parsed parsed{false, CCommandLine()};
    // The count includes the program name, as argc does. Unlike main's argv, no null pointer
    // follows the last argument, so Parse has to stop by the count.
    parsed.result = parsed.line.Parse(static_cast<int>(args.size()), args.data());
    return parsed;
}

// Turns a setting into a string, so that EXPECT_EQ compares the text and not the address, and a
// null pointer is never handed to std::string. Null becomes "<null>" while an empty text stays
// empty: the EmptyPassword row expects "" for the user password and "<null>" for the owner's.
std::string Or(const char* text, const char* absent = "<null>") { return text ? text : absent; }

// One command line and the settings expected from it. A null text means that the option was not
// given, an empty one that it was given as "". The name becomes part of the test's name, so it
// must be unique in its table and use only letters, digits and underscores.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    bool result;
    const char* path;
    const char* mask;
    const char* user;
    const char* owner;
    bool subfolders;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// The settings are compared whatever Parse returned, because a refused line keeps what was read.
// OnlyFlags has no path and expects false, yet subfolders must be true from its -s.
TEST_P(ParseTable, FillsTheSettings) {
    const ParseCase& c = GetParam();
    Parsed parsed = ParseArgs(c.args);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(Or(parsed.line.PathName), Or(c.path));
    EXPECT_EQ(Or(parsed.line.Mask), Or(c.mask));
    EXPECT_EQ(Or(parsed.line.UserPW), Or(c.user));
    EXPECT_EQ(Or(parsed.line.OwnerPW), Or(c.owner));
    EXPECT_EQ(parsed.line.subfolders, c.subfolders);
}

// clang-format off
const ParseCase kCases[] = {
    // name                                   arguments                                    result path    mask     user  owner  -s
    {"NoArguments",                           {"nvdriver"},                                 false, nullptr, nullptr, nullptr, nullptr, false},
    {"OnlyFlags",                             {"nvdriver", "-s", "-np"},                    false, nullptr, nullptr, nullptr, nullptr, true},
    {"PathOnly",                              {"nvdriver", "docs"},                         true,  "docs",  nullptr, nullptr, nullptr, false},
    {"OptionsAfterPath",                      {"nvdriver", "docs", "-m", "*.pdf", "-s"},    true,  "docs",  "*.pdf", nullptr, nullptr, true},
    {"EmptyPassword",                         {"nvdriver", "-u", "", "docs"},               true,  "docs",  nullptr, "",      nullptr, false},
    {"RepeatedMaskTakesLast",                 {"nvdriver", "-m", "a*", "docs", "-m", "b*"}, true,  "docs",  "b*",    nullptr, nullptr, false},
    {"BothPasswords",                         {"nvdriver", "-o", "own", "-u", "use", "docs"}, true, "docs", nullptr, "use",   "own",   false},
    {"EmptyArgumentIsThePath",                {"nvdriver", "", "-s"},                       true,  "",      nullptr, nullptr, nullptr, true},
    {"MaskLikeAPattern",                      {"nvdriver", "docs", "-m", "a?[b]*.pdf"},     true,  "docs",  "a?[b]*.pdf", nullptr, nullptr, false},
    {"PasswordWithDashInside",                {"nvdriver", "docs", "-u", "a-b", "-o", "x-"}, true, "docs",  nullptr, "a-b",   "x-",    false},
    {"VersionWithoutPath",                    {"nvdriver", "-v"},                           true,  nullptr, nullptr, nullptr, nullptr, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, ParseTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& param) { return param.param.name; });

// Expected texts from -u and -o beside expected file names from -uf and -of. Naming both sources
// for the same password makes the line bad, even with an empty text, while a text for one password
// and a file for the other is accepted.
struct PasswordFileCase {
    const char* name;
    std::vector<const char*> args;
    bool result;  // false: the usage line
    const char* user;
    const char* owner;
    const char* userFile;
    const char* ownerFile;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. With it a failure shows the row's name instead of the bytes of the struct.
void PrintTo(const PasswordFileCase& c, std::ostream* out) { *out << c.name; }

class PasswordFileOptions : public ::testing::TestWithParam<PasswordFileCase> {};

// A value that begins with a dash counts as the next option, except a lone "-". In "-u -uf u.txt"
// the -u therefore stays without a value, and -uf is still read and sets its file, though the line
// is bad. "-pw.txt" is refused as a file name for the same reason.
TEST_P(PasswordFileOptions, NameTheFilesOrMakeTheLineBad) {
    const PasswordFileCase& c = GetParam();
    Parsed parsed = ParseArgs(c.args);
    EXPECT_EQ(parsed.result, c.result);
    // A row that only names a file expects the password text to stay null: Parse records the name
    // and leaves the reading to others. None of the files named in the rows has to exist.
    EXPECT_EQ(Or(parsed.line.UserPW), Or(c.user));
    EXPECT_EQ(Or(parsed.line.OwnerPW), Or(c.owner));
    EXPECT_EQ(Or(parsed.line.userPWFile), Or(c.userFile));
    EXPECT_EQ(Or(parsed.line.ownerPWFile), Or(c.ownerFile));
}

// clang-format off
const PasswordFileCase kPasswordFileCases[] = {
    // name                          arguments                                          result user  owner  -uf      -of
    {"BothFiles",                    {"nvdriver", "docs", "-uf", "u.txt", "-of", "o.txt"}, true,  nullptr, nullptr, "u.txt", "o.txt"},
    {"DashIsStandardInput",          {"nvdriver", "-uf", "-", "-of", "-", "docs"},         true,  nullptr, nullptr, "-",     "-"},
    {"FileForOneTextForTheOther",    {"nvdriver", "docs", "-uf", "u.txt", "-o", "own"},    true,  nullptr, "own",   "u.txt", nullptr},
    {"RepeatedTakesTheLast",         {"nvdriver", "docs", "-of", "a", "-of", "b"},         true,  nullptr, nullptr, nullptr, "b"},
    {"UserTwiceIsBad",               {"nvdriver", "docs", "-u", "use", "-uf", "u.txt"},    false, "use",   nullptr, "u.txt", nullptr},
    {"OwnerTwiceIsBadInAnyOrder",    {"nvdriver", "docs", "-of", "-", "-o", "own"},        false, nullptr, "own",   nullptr, "-"},
    {"EmptyPasswordStillCounts",     {"nvdriver", "docs", "-u", "", "-uf", "u.txt"},       false, "",      nullptr, "u.txt", nullptr},
    {"DashedPasswordIsMissing",      {"nvdriver", "docs", "-u", "-uf", "u.txt"},           false, nullptr, nullptr, "u.txt", nullptr},
    {"FileLastIsBad",                {"nvdriver", "docs", "-uf"},                          false, nullptr, nullptr, nullptr, nullptr},
    {"FileBeforeAnOptionIsBad",      {"nvdriver", "-of", "-s", "docs"},                    false, nullptr, nullptr, nullptr, nullptr},
    {"DashFileNameIsAnOption",       {"nvdriver", "docs", "-uf", "-pw.txt"},               false, nullptr, nullptr, nullptr, nullptr},
    {"StillNeedsAPath",              {"nvdriver", "-uf", "u.txt"},                         false, nullptr, nullptr, "u.txt", nullptr},
    {"VersionWinsOverABadLine",      {"nvdriver", "-v", "-uf"},                            true,  nullptr, nullptr, nullptr, nullptr},
    {"CaseDifferentUnknown",         {"nvdriver", "docs", "-UF", "-Of"},                   false, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, PasswordFileOptions, ::testing::ValuesIn(kPasswordFileCases),
                         [](const ::testing::TestParamInfo<PasswordFileCase>& param) { return param.param.name; });

// Expectations for -fl, -r and -ck. The check flag is expected to be true even on a line that is
// refused for giving nothing to check.
struct RunOptionCase {
    const char* name;
    std::vector<const char*> args;
    bool result;  // false: the usage line
    const char* listFile;
    const char* resultFile;
    bool check;
};

// A separate overload is needed for each parameter struct; this one serves the rows of
// RunOptionCase.
void PrintTo(const RunOptionCase& c, std::ostream* out) { *out << c.name; }

class ListResultAndCheckOptions : public ::testing::TestWithParam<RunOptionCase> {};

// Covers options that are fine alone but bad together. A list excludes a mask and -s, and a list
// from "-" excludes a password file from "-", though -uf and -of may both be "-" in the table
// above. A check needs a password, a password file or a restriction; -no, -ns and -lz do not count
// as one.
TEST_P(ListResultAndCheckOptions, NameTheFilesOrMakeTheLineBad) {
    const RunOptionCase& c = GetParam();
    Parsed parsed = ParseArgs(c.args);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(Or(parsed.line.listFile), Or(c.listFile));
    EXPECT_EQ(Or(parsed.line.resultFile), Or(c.resultFile));
    EXPECT_EQ(parsed.line.check, c.check);
}

// clang-format off
const RunOptionCase kRunOptionCases[] = {
    // name                           arguments                                                 result -fl      -r        -ck
    {"ListAndResults",                {"nvdriver", "docs", "-fl", "l.txt", "-r", "r.jsonl"},     true,  "l.txt", "r.jsonl", false},
    {"DashIsStandardInputAndOutput",  {"nvdriver", "docs", "-fl", "-", "-r", "-"},               true,  "-",     "-",       false},
    {"ListLastIsBad",                 {"nvdriver", "docs", "-fl"},                               false, nullptr, nullptr,   false},
    {"ResultsBeforeAnOptionIsBad",    {"nvdriver", "-r", "-s", "docs"},                          false, nullptr, nullptr,   false},
    {"ListWithAMaskIsBad",            {"nvdriver", "docs", "-fl", "l.txt", "-m", "*.pdf"},       false, "l.txt", nullptr,   false},
    {"ListWithSubfoldersIsBad",       {"nvdriver", "docs", "-s", "-fl", "l.txt"},                false, "l.txt", nullptr,   false},
    {"StandardInputForListAndPassword", {"nvdriver", "docs", "-fl", "-", "-of", "-"},            false, "-",     nullptr,   false},
    {"ListFromInputPasswordFromFile", {"nvdriver", "docs", "-fl", "-", "-uf", "u.txt"},          true,  "-",     nullptr,   false},
    {"CheckWithAPassword",            {"nvdriver", "docs", "-ck", "-u", "open"},                 true,  nullptr, nullptr,   true},
    {"CheckWithAPasswordFile",        {"nvdriver", "docs", "-ck", "-of", "o.txt"},               true,  nullptr, nullptr,   true},
    {"CheckWithARestriction",         {"nvdriver", "docs", "-ck", "-nw"},                        true,  nullptr, nullptr,   true},
    {"CheckWithNothingToCheckIsBad",  {"nvdriver", "docs", "-ck", "-no", "-ns", "-lz"},          false, nullptr, nullptr,   true},
    {"CheckOverAList",                {"nvdriver", "docs", "-ck", "-np", "-fl", "l.txt"},        true,  "l.txt", nullptr,   true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, ListResultAndCheckOptions, ::testing::ValuesIn(kRunOptionCases),
                         [](const ::testing::TestParamInfo<RunOptionCase>& param) { return param.param.name; });

TEST(CommandLine, FlagsTimeOutAndLogFile) {
    // The flag -np stands both first and last, so this also shows that a repeated flag does no
    // harm and that options are read after the path.
    Parsed p = ParseArgs({"nvdriver", "-np", "-ne", "-nc", "-nn", "-na", "-nx", "-nw", "-lz", "-ct", "-dt",
                          "-ts", "-to", "5000", "-l", "run.log", "docs", "-np"});
    // Stops the test here on a refused line, as the settings checked below would then say little.
    ASSERT_TRUE(p.result);
    const CCommandLine& l = p.line;
    // Joined with &&, so a failure tells that some flag is missing but not which one.
    EXPECT_TRUE(l.noPrint && l.noEdit && l.noCopy && l.noNotes && l.clearBit40 && l.clearBit80 && l.clearBit8000);
    // Both thumbnail flags stay set when both are given: Parse does not choose between them. The
    // securing job does, where creating wins over deleting.
    EXPECT_TRUE(l.linearize && l.createThumbs && l.deleteThumbs && l.listOnly);
    EXPECT_FALSE(l.version || l.subfolders);
    // The time-out is kept as the text that was typed, so the comparison is with "5000" and not
    // with a number.
    EXPECT_EQ(Or(l.TimeOut), "5000");
    EXPECT_EQ(Or(l.LogFile), "run.log");
    EXPECT_EQ(Or(l.PathName), "docs");
}

// The two options must be known, or the line would be refused as holding an unknown option, and
// they must leave every flag at its default.
TEST(CommandLine, NoAndNsAreAcceptedAndChangeNothing) {
    Parsed p = ParseArgs({"nvdriver", "-no", "-ns", "docs"});
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.line.Problem(), "");
    const CCommandLine& l = p.line;
    // Joined with ||, so a single flag that was set makes the expectation fail.
    EXPECT_FALSE(l.noPrint || l.noEdit || l.noCopy || l.noNotes || l.clearBit40 || l.clearBit80 || l.clearBit8000 || l.linearize ||
                 l.createThumbs || l.deleteThumbs || l.listOnly || l.subfolders || l.version);
    // Compared as a pointer on purpose: null says that no mask was given, which an empty mask
    // would not satisfy.
    EXPECT_EQ(l.Mask, nullptr);
}

// Only a missing folder leaves the problem empty: the entry then shows the
// usage line alone, as it always has.
TEST(CommandLine, MissingFolderIsNoProblemOfItsOwn) {
    // Neither line names a folder. The second holds only valid options with their values, which
    // shows that the empty problem does not depend on the line being bare.
    for (const std::vector<const char*>& args : {std::vector<const char*>{"nvdriver"},
                                                 std::vector<const char*>{"nvdriver", "-s", "-u", "x"}}) {
        Parsed p = ParseArgs(args);
        EXPECT_FALSE(p.result);
        EXPECT_EQ(p.line.Problem(), "");
    }
    // This line lacks a folder too, but the unknown option is a problem of its own and must be the
    // one reported.
    Parsed p = ParseArgs({"nvdriver", "-s", "-x"});
    EXPECT_FALSE(p.result);
    // The whole message is compared, quotes included, so a change of its wording has to be made
    // here as well.
    EXPECT_EQ(p.line.Problem(), "unknown option \"-x\"");
}

// Help, the version and the banner are shown whatever else the line holds;
// the problem is still the first one met.
TEST(CommandLine, HelpAndVersionWinOverABadLine) {
    // In each row something bad stands before the option that wins, so Parse must read on after
    // the first problem. In the third row -u gets no value because "--version" starts with a dash,
    // and that argument must still take effect as an option.
    struct {
        std::vector<const char*> args;
        // All three flags are compared in every row, so an option that also set one of the others
        // would fail.
        bool help, versionNumber, version;
    } cases[] = {
        {{"nvdriver", "-x", "--help"}, true, false, false},
        {{"nvdriver", "docs", "extra", "-h"}, true, false, false},
        {{"nvdriver", "-u", "--version"}, false, true, false},
        {{"nvdriver", "-m", "a/b", "-v"}, false, false, true},
    };
    for (const auto& c : cases) {
        Parsed p = ParseArgs(c.args);
        // The first argument after the program name differs in every row, so it serves as the
        // label that tells which row failed.
        EXPECT_TRUE(p.result) << c.args[1];
        EXPECT_EQ(p.line.help, c.help) << c.args[1];
        EXPECT_EQ(p.line.versionNumber, c.versionNumber) << c.args[1];
        EXPECT_EQ(p.line.version, c.version) << c.args[1];
        // Parse returns true and still keeps a problem here. A caller must therefore go by the
        // return value and not take a non-empty problem as a refusal.
        EXPECT_NE(p.line.Problem(), "") << c.args[1];
    }
}

// Only a forward slash separates components. The path with backslashes is expected back whole, and
// "bin/" gives an empty name, not null, which Or would show as "<null>".
TEST(CommandLine, ProgramNameIsTheLastComponent) {
    struct {
        const char* argv0;
        const char* name;
    } cases[] = {
        {"nvdriver", "nvdriver"},
        {"/usr/local/bin/nvdriver", "nvdriver"},
        {"../bin/nvdriver.exe", "nvdriver.exe"},
        {"C:\\tools\\nvdriver.exe", "C:\\tools\\nvdriver.exe"},
        {"bin/", ""},
    };
    for (const auto& c : cases) {
        // The path argument makes the line complete, so that the program name is the only thing
        // that varies between the rows.
        Parsed p = ParseArgs({c.argv0, "docs"});
        EXPECT_EQ(Or(p.line.programName), c.name) << c.argv0;
    }
}

}  // namespace
