// The About item of Norvastel, the host's menus, and the notifications that
// reach the plug-in over the host's life.
#include <gtest/gtest.h>

#include "HostProcess.h"

using namespace testsupport;

namespace {

ProgramResult RunOnce(std::vector<std::string> extra = {}) {
    // --list-menus prints the menus on standard output while the log goes to standard error, so
    // the tests read run.out for what the menus hold and run.err for what happened. The idle time
    // of 0 ends the host without a client.
    std::vector<std::string> args = {PdfHost(), "--workers", "1", "--plugins", PluginsFolder(), "--idle-seconds", "0", "--list-menus"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, 60);
}

// Index of the first line at or after from that contains needle, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& needle, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(needle) != std::string::npos) return i;
    return -1;
}

}  // namespace

TEST(HostMenus, AboutItemHasItsCodePage932TitleShownInUtf8) {
    Sandbox sandbox;
    ProgramResult run = RunOnce();
    ASSERT_EQ(run.status, 0) << run.err;
    // The listing shows the title converted to UTF-8, followed by the bytes the plug-in gave. In
    // code page 932 the eight Japanese characters take 2 bytes each, so the length is 9 for the
    // Latin name, 16 for them and 3 for the dots: 28. In UTF-8 the same title takes 9 + 24 + 3 =
    // 36 bytes, so 28 also shows that the host counts before converting.
    EXPECT_NE(run.out.find("menu \"AboutExtensions\"\n"
                           "  item \"KVRN:AboutNorvastel\" title \"Norvastel\xE3\x81\xAE\xE3\x83\x90\xE3\x83\xBC"
                           "\xE3\x82\xB8\xE3\x83\xA7\xE3\x83\xB3\xE6\x83\x85\xE5\xA0\xB1...\""
                           " bytes 28: 4e 6f 72 76 61 73 74 65 6c 82 cc 83 6f 81 5b 83 57 83 87 83 93 8f ee 95 f1"
                           " 2e 2e 2e\n"),
              std::string::npos)
        << run.out;
    // The log shows the title in UTF-8 too.
    EXPECT_NE(run.err.find("titled \"Norvastel\xE3\x81\xAE"), std::string::npos) << run.err;
}

TEST(HostMenus, WithoutAboutMenuThePluginLoadsWithNoItemAndKeepsItsNotifications) {
    Sandbox sandbox;
    ProgramResult run = RunOnce({"--no-about-menu"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("AboutExtensions"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("KVRN:AboutNorvastel"), std::string::npos) << run.out;
    // The plug-in removes its item when it is unloaded, as the order test below shows; with no
    // item added, no removal may be logged.
    EXPECT_EQ(run.err.find("removed by"), std::string::npos) << run.err;
    // A missing menu must not cut the plug-in's init short: both notifications are still
    // registered, sent and followed by a normal unload.
    EXPECT_NE(run.err.find("notification AVAppDidInitialize registered by Norvastel.api"), std::string::npos);
    EXPECT_NE(run.err.find("notification AVAppWillQuit registered by Norvastel.api"), std::string::npos);
    EXPECT_NE(run.err.find("sending AVAppDidInitialize to Norvastel.api"), std::string::npos);
    EXPECT_NE(run.err.find("sending AVAppWillQuit to Norvastel.api"), std::string::npos);
    EXPECT_NE(run.err.find("plug-in Norvastel.api unloaded: unload answered true"), std::string::npos) << run.err;
}

TEST(HostNotifications, ReachThePluginInOrderAndUnloadAfterSelfUnregistrationAnswersTrue) {
    Sandbox sandbox;
    ProgramResult run = RunOnce();
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = LinesWith(run.err, "");
    int registeredStart = FindLine(lines, "notification AVAppDidInitialize registered by Norvastel.api");
    // Each search starts at the line the previous one found, so the sequence of calls spells out
    // the order the log must have.
    int registeredStop = FindLine(lines, "notification AVAppWillQuit registered by Norvastel.api", registeredStart);
    int initialised = FindLine(lines, "plug-in Norvastel.api initialised", registeredStop);
    int start = FindLine(lines, "sending AVAppDidInitialize to Norvastel.api", initialised);
    // The plug-in gives up each notification itself once it has been sent, so this line belongs
    // after the sending and before AVAppWillQuit.
    int startGone = FindLine(lines, "notification AVAppDidInitialize unregistered by Norvastel.api", start);
    int stop = FindLine(lines, "sending AVAppWillQuit to Norvastel.api", startGone);
    int stopGone = FindLine(lines, "notification AVAppWillQuit unregistered by Norvastel.api", stop);
    int itemGone = FindLine(lines, "item \"KVRN:AboutNorvastel\" removed by Norvastel.api", stopGone);
    // Both notifications were already given up at startGone and stopGone, so this second round is
    // logged as "(was not registered)". It must do no harm: the unload that follows still has to
    // answer true.
    int again1 = FindLine(lines, "AVAppDidInitialize unregistered by Norvastel.api (was not registered)", itemGone);
    int again2 = FindLine(lines, "AVAppWillQuit unregistered by Norvastel.api (was not registered)", again1);
    int unloaded = FindLine(lines, "plug-in Norvastel.api unloaded: unload answered true", again2);
    // The first line looked for may be the very first of the log, index 0, while the unload has
    // other lines before it and must be above 0.
    EXPECT_GE(registeredStart, 0);
    EXPECT_GT(unloaded, 0) << run.err;
    // Each notification went out exactly once.
    EXPECT_EQ(LinesWith(run.err, "sending AVAppDidInitialize").size(), 1u);
    EXPECT_EQ(LinesWith(run.err, "sending AVAppWillQuit").size(), 1u);
}

TEST(HostNotifications, RegisteringAndUnregisteringWhileSendingIsSafe) {
    Sandbox sandbox;
    ProgramResult run = RunProgram({PdfHost(), "--workers", "1", "--plugins", ProbeFolder(), "--idle-seconds", "0"}, 60);
    // The probe changes the list of callbacks while the host is going through it; a host that
    // crashed over this would already fail here.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("probe: first AVAppDidInitialize called"), std::string::npos) << run.err;
    // Unregistered by the first before its turn: not called.
    EXPECT_EQ(run.err.find("probe: second AVAppDidInitialize called"), std::string::npos) << run.err;
    // Registered during the sending: first called by a later one, and there is none.
    EXPECT_EQ(run.err.find("probe: late AVAppDidInitialize called"), std::string::npos) << run.err;
    // The quit notification still arrives, so the changes made during the first sending did not
    // upset the registrations for the rest of the host's life.
    EXPECT_NE(run.err.find("probe: AVAppWillQuit called"), std::string::npos) << run.err;
}
