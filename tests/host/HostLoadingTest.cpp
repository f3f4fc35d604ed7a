// The host loads the plug-ins of its folder, skips those that fail with a reason,
// offers its tables and records which ones were asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HostProcess.h"

using namespace testsupport;

namespace {

std::string LinkInto(const std::string& folder, const std::string& file) {
    // The link keeps the file's own name because the host's log names plug-ins by it: a path
    // ending in /Norvastel.api is reported as Norvastel.api. create_symlink throws if the folder
    // already has that name.
    std::string link = folder + "/" + std::filesystem::path(file).filename().string();
    std::filesystem::create_symlink(file, link);
    return link;
}

// One host alone, with no workers, so that its log is its own.
ProgramResult RunOnce(const std::string& plugins, std::vector<std::string> extra = {}) {
    // An idle time of 0 lets the host load its plug-ins, notify them and quit without any client,
    // so run.err holds the log of a whole life, unload included.
    std::vector<std::string> args = {PdfHost(), "--workers", "1", "--plugins", plugins, "--idle-seconds", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, 60);
}

}  // namespace

TEST(HostLoading, FindsItsPluginsFolderNextToItsExecutable) {
    Sandbox sandbox;
    // Neither a folder nor a number of workers is given, so the host must find the folder itself,
    // and the checks look for a line's presence, not its count.
    ProgramResult run = RunProgram({PdfHost(), "--idle-seconds", "0"}, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("plug-in Norvastel.api loaded as KVRN_Norvastel"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("plug-in Norvastel.api initialised"), std::string::npos) << run.err;
}

TEST(HostLoading, SkipsFilesThatAreNoPluginsAndLoadsTheOthers) {
    Sandbox sandbox;
    std::string plugins = sandbox.MakeFolder("plug_ins");
    LinkInto(plugins, PluginsFolder() + "/Norvastel.api");
    LinkInto(plugins, ProbeFolder() + "/NoEntry.api");
    { std::ofstream(plugins + "/Broken.api") << "not a shared object\n"; }
    { std::ofstream(plugins + "/readme.txt") << "not a plug-in name\n"; }

    ProgramResult run = RunOnce(plugins);
    // Plug-ins that are skipped do not make the host fail: it still ends with 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("plug-in Broken.api skipped: cannot be loaded:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("plug-in NoEntry.api skipped: it has no PlugInMain"), std::string::npos) << run.err;
    // A name without the .api ending is passed over without a word, whereas Broken.api is tried
    // and reported.
    EXPECT_EQ(run.err.find("readme.txt"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("plug-in Norvastel.api initialised"), std::string::npos) << run.err;
    // Of the three .api files in the folder only Norvastel.api gets this far, hence the 1.
    EXPECT_NE(run.err.find("1 plug-in(s) initialised"), std::string::npos) << run.err;
}

TEST(HostLoading, APluginWhoseInitRaisesIsSkippedNeverCalledAgainAndTheOthersGoOn) {
    Sandbox sandbox;
    std::string plugins = sandbox.MakeFolder("plug_ins");
    LinkInto(plugins, PluginsFolder() + "/Norvastel.api");
    LinkInto(plugins, ProbeFolder() + "/Probe.api");
    // The host inherits the variable from this process. It is unset right after the run, or it
    // would make the probe fail in every later test of the same process that loads it.
    setenv("PROBE_RAISE_IN_INIT", "1", 1);
    ProgramResult run = RunOnce(plugins);
    unsetenv("PROBE_RAISE_IN_INIT");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("plug-in Probe.api skipped: error in init: probe init failed"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("plug-in Norvastel.api initialised"), std::string::npos) << run.err;
    // Its notifications were registered before it failed, and are not sent to it.
    EXPECT_NE(run.err.find("registered by Probe.api"), std::string::npos) << run.err;
    // The two absences have different witnesses: this line would come from the host as sender, the
    // next from the probe's own callback.
    EXPECT_EQ(run.err.find("sending AVAppDidInitialize to Probe.api"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("probe: AVAppWillQuit called"), std::string::npos) << run.err;
    // Norvastel.api still gets its notification, so the silence towards Probe.api is not that of a
    // host which sends nothing at all.
    EXPECT_NE(run.err.find("sending AVAppWillQuit to Norvastel.api"), std::string::npos) << run.err;
}

// Norvastel asks for its nine tables in order and stops at the first one missing.
struct WithheldCase {
    // The name handed to --withhold-table; asked is the full list of requests expected, with this
    // table as its last entry.
    const char* table;
    std::vector<std::string> asked;
};

class HostWithheldTable : public ::testing::TestWithParam<WithheldCase> {};

TEST_P(HostWithheldTable, SetupFailsAtThatTableAndAsksForNoneAfterIt) {
    Sandbox sandbox;
    ProgramResult run = RunOnce(PluginsFolder(), {"--withhold-table", GetParam().table});
    EXPECT_EQ(run.status, 0) << run.err;

    std::vector<std::string> lines = LinesWith(run.err, "asked by Norvastel.api");
    std::vector<std::string> asked;
    for (const std::string& line : lines) {
        // The searched text is 7 characters long, so open is where the name starts: for table
        // "Cos" the closing quote is at open + 3, and substr takes 3 characters. A line without
        // that text would wrap npos + 7 round to 6 and yield a wrong name, which the comparison
        // below reports.
        std::size_t open = line.find("table \"") + 7;
        asked.push_back(line.substr(open, line.find('"', open) - open));
        EXPECT_NE(line.find("0x00040000"), std::string::npos) << line;  // no lower version asked
    }
    // Comparing whole lists covers the order, the absence of repeats and the absence of any
    // request after the withheld table in one check.
    EXPECT_EQ(asked, GetParam().asked);
    // back() on an empty vector is undefined, so the test must stop here if the plug-in asked for
    // nothing.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(": withheld"), std::string::npos) << lines.back();
    EXPECT_NE(run.err.find("plug-in Norvastel.api skipped: setup answered false"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Norvastel.api initialised"), std::string::npos) << run.err;
}

// The cases withhold the first, eighth and ninth table. The last argument names each case after
// its table, and GoogleTest accepts only letters, digits and underscores there, without
// duplicates.
INSTANTIATE_TEST_SUITE_P(
    Tables, HostWithheldTable,
    ::testing::Values(WithheldCase{"AcroSupport", {"AcroSupport"}},
                      WithheldCase{"AcroView",
                                   {"AcroSupport", "Cos", "PDModel", "PDFEditWrite", "PDFEditRead", "PDSysFont",
                                    "PagePDEContent", "AcroView"}},
                      WithheldCase{"Win",
                                   {"AcroSupport", "Cos", "PDModel", "PDFEditWrite", "PDFEditRead", "PDSysFont",
                                    "PagePDEContent", "AcroView", "Win"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.table); });

TEST(HostLoading, AllNineTablesOfferedAtVersionFour) {
    Sandbox sandbox;
    ProgramResult run = RunOnce(PluginsFolder());
    std::vector<std::string> lines = LinesWith(run.err, "asked by Norvastel.api");
    // The count comes first, and as an ASSERT, because the loop below would pass without checking
    // anything on an empty list.
    ASSERT_EQ(lines.size(), 9u) << run.err;
    for (const std::string& line : lines) EXPECT_NE(line.find("0x00040000 asked by Norvastel.api: offered"), std::string::npos) << line;
}

TEST(HostCommandLine, HelpAndVersionOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        ProgramResult run = RunProgram({PdfHost(), option}, 60);
        EXPECT_EQ(run.status, 0) << option;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the output begins with the usage line.
        EXPECT_EQ(run.out.rfind("usage: pdfhost ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--exec-menu NAME|TITLE"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    ProgramResult run = RunProgram({PdfHost(), "--version"}, 60);
    EXPECT_EQ(run.status, 0);
    // The whole output is compared, so one extra line or a missing line end fails the test.
    EXPECT_EQ(run.out, std::string("pdfhost ") + NV_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

TEST(HostCommandLine, RefusesUnknownOptionsWithItsUsage) {
    // The four cases are an unknown option, a value that is no number, a missing value and an
    // empty one. Each args is a copy, so the program's path can be put in front, after which
    // args[1] is the option under test.
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"}, {"--idle-seconds", "soon"},
                                          {"--plugins"}, {"--exec-menu", ""}}) {
        args.insert(args.begin(), PdfHost());
        ProgramResult run = RunProgram(args, 60);
        // Status 2 sets a wrong command line apart from the 1 that --exec-menu returns for an item
        // the host does not know.
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_NE(run.err.find("usage: pdfhost"), std::string::npos) << run.err;
    }
}
