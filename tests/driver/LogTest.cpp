// Where the log goes and what its lines look like.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CDriverApp.h"
#include "DriverHarness.h"
#include "Win32Api.h"

namespace {

using Strings = std::vector<std::string>;

// Most tests here run the driver as a child process on a folder that holds a.pdf and compare its
// exit status and log text. ParseLog separates the launch error, start and finish lines from the
// body, so body is the file paths and error lines in between.
class LogTest : public DocsFolderTest {
protected:
    void SetUp() override {
        DocsFolderTest::SetUp();
        AddFile("a.pdf");
        // Only the path is set; the log file does not exist until a run or a test writes it.
        logFile = box.WorkDir() + "/run.log";
    }
    std::string logFile;
};

TEST_F(LogTest, StandardErrorByDefaultNothingOnStandardOutput) {
    box.StartPlugin();
    ProgramResult r = box.RunDriver({folder, "-ts"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ParseLog(r.err).body, Strings{folder + "/a.pdf"});
}

TEST_F(LogTest, StartAndFinishLinesInCtimeForm) {
    box.StartPlugin();
    ProgramResult r = box.RunDriver({folder, "-ts"});
    Strings lines = Lines(r.err);
    // Indexes 1 and 3 are used below, so a shorter log has to stop the test here. With one file
    // the path sits at index 2, between start and finish.
    ASSERT_EQ(lines.size(), 4u) << r.err;
    // The day has two digits, as in "Mon Jan 08 09:05:00 2001"; a day padded with a blank would
    // not match. regex_match covers the whole line, so stray text at its end fails too.
    const std::string stamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [0-3][0-9] \d\d:\d\d:\d\d \d{4})";
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Start at: " + stamp))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("Finish at: " + stamp))) << lines[3];
}

TEST_F(LogTest, LogFileIsAppendedTo) {
    box.StartPlugin();
    WriteText(logFile, "earlier run\n");
    ProgramResult r = box.RunDriver({folder, "-ts", "-l", logFile});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string text = ReadFile(logFile);
    ASSERT_EQ(text.rfind("earlier run\n", 0), 0u) << text;
    // Only what this run added is parsed: the text after the 12 characters written beforehand.
    RunLog log = ParseLog(text.substr(std::string("earlier run\n").size()));
    EXPECT_TRUE(log.launchError && log.started && log.finished);
    EXPECT_EQ(log.body, Strings{folder + "/a.pdf"});
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// A log that cannot be kept would hide the run's errors: the run ends
// before any file is touched, and standard error says which file and why.
TEST_F(LogTest, UnopenableLogFileEndsTheRunBeforeAnyFile) {
    box.StartPlugin();
    const std::string missing = box.WorkDir() + "/no/such/folder/run.log";
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto& c : cases) {
        // The -u would have the run change a.pdf, so the unchanged bytes checked below show that
        // it stopped before that work.
        ProgramResult r = box.RunDriver({folder, "-u", "secret", "-l", c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: cannot open log file: " + c.file + ": " + c.reason + "\n");
    }
    EXPECT_EQ(box.RecordedCommands(), Strings{});
    EXPECT_EQ(ReadFile(folder + "/a.pdf"), "%PDF-1.4\n");
    // Opening the log must not create the parent folders that are missing.
    EXPECT_FALSE(Exists(box.WorkDir() + "/no"));
}

TEST_F(LogTest, EmptyLogNameIsSilentErrorsIncluded) {
    // No plug-in has been started yet, which is what makes this run fail. StartPlugin therefore
    // has to stay below it.
    ProgramResult failed = box.RunDriver({folder, "-l", ""});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err + failed.out, "");
    box.StartPlugin();
    ProgramResult passed = box.RunDriver({folder, "-ts", "-l", ""});
    EXPECT_EQ(passed.status, 0);
    EXPECT_EQ(passed.err + passed.out, "");
    // The plug-in is up by now, so the status comes from the missing folder and is the only sign
    // of the failure.
    ProgramResult missing = box.RunDriver({folder + "/missing", "-ts", "-l", ""});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err + missing.out, "");
}

TEST_F(LogTest, PercentInAFileNameIsLoggedUnchanged) {
    box.StartPlugin();
    WriteText(folder + "/100%s %n%%d.pdf", "%PDF-1.4\n");
    ProgramResult r = box.RunDriver({folder, "-ts"});
    EXPECT_EQ(r.status, 0);
    // Used as a format, the name would lose its "%%" and read arguments that are not there. It
    // comes first because '1' sorts before 'a'.
    EXPECT_EQ(ParseLog(r.err).body, (Strings{folder + "/100%s %n%%d.pdf", folder + "/a.pdf"}));
}

TEST_F(LogTest, ControlCharactersInAPathAreEscapedSoEachFileIsOneLine) {
    box.StartPlugin();
    // A name that would forge a finish line, and others with a tab, an escape
    // sequence and a backslash beside a control character. A backslash in a
    // name without one stays as it is.
    const struct {
        std::string name;
        std::string logged;
    } cases[] = {
        {"b\nFinish at: Mon Jan 08 09:05:00 2001.pdf", "b\\nFinish at: Mon Jan 08 09:05:00 2001.pdf"},
        {"c\ttab.pdf", "c\\ttab.pdf"},
        {"d\x1b[31mred.pdf", "d\\x1b[31mred.pdf"},
        {"e\\back\rslash.pdf", "e\\\\back\\rslash.pdf"},
        {"f\\plain.pdf", "f\\plain.pdf"},
    };
    // The log lists files in name order. The names added below begin with b to f, so a new case
    // must keep the table sorted.
    Strings expected{folder + "/a.pdf"};
    for (const auto& c : cases) {
        WriteText(folder + "/" + c.name, "%PDF-1.4\n");
        expected.push_back(folder + "/" + c.logged);
    }
    ProgramResult r = box.RunDriver({folder, "-ts"});
    EXPECT_EQ(r.status, 0);
    RunLog log = ParseLog(r.err);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(log.body, expected) << r.err;

    // The same for a folder that is not there.
    const std::string missing = box.WorkDir() + "/gone\nFinish at: now";
    r = box.RunDriver({missing, "-ts"});
    EXPECT_EQ(ParseLog(r.err).body,
              Strings{"Error: cannot find path: " + box.WorkDir() + "/gone\\nFinish at: now"});
}

// In-process: the application itself, logging into a file of the sandbox.
class AppLogTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        // The application runs in this very process, so the sandbox's environment must be in place
        // before Initialize and is put back only after Terminate.
        box.ApplyEnvironment();
        ASSERT_TRUE(app.Initialize(false, nullptr, logFile.c_str()));
    }
    void TearDown() override {
        // After Logged() this is a second Terminate on the same object, so Terminate has to bear
        // being called twice.
        app.Terminate();
        box.RestoreEnvironment();
    }
    // The lines after the launch error, once the log is closed.
    Strings Logged() {
        app.Terminate();
        Strings lines = Lines(ReadFile(logFile));
        // An ASSERT cannot be used in a function that returns a value, hence the second check
        // before lines[0] is touched.
        EXPECT_FALSE(lines.empty());
        if (!lines.empty() && lines[0] == "Error: cannot launch Acrobat") lines.erase(lines.begin());
        return lines;
    }
    CDriverApp app;
};

TEST_F(AppLogTest, LongLineIsCutAt1023Characters) {
    const std::string path(3000, 'p');
    app.Log("Error: cannot find path: %s", path.c_str());
    app.Log("%s", "next");
    Strings lines = Logged();
    ASSERT_EQ(lines.size(), 2u);
    // The limit counts the whole line, prefix included: 25 characters of prefix leave room for 998
    // of the 3000 'p'.
    EXPECT_EQ(lines[0], ("Error: cannot find path: " + path).substr(0, 1023));
    // The cut line still gets its line break, or "next" would be glued to it.
    EXPECT_EQ(lines[1], "next");
}

TEST_F(AppLogTest, SystemErrorWithAndWithoutSystemText) {
    LPSTR text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to memory of its own in text, hence the cast
    // of its address. The text is copied before LocalFree releases it.
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    const std::string known = text;
    LocalFree(text);

    // ReportSystemError takes no argument and works from the last error, so nothing may come
    // between the two calls.
    SetLastError(ERROR_FILE_NOT_FOUND);
    app.ReportSystemError();
    // A code without a system text is logged as a decimal number: 0x2345678 is 36984440.
    SetLastError(0x2345678);
    app.ReportSystemError();
    app.Terminate();
    const std::string logged = ReadFile(logFile);
    // The system's text keeps its own line break.
    EXPECT_NE(logged.find("\nsystem error: " + known + "\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\nsystem error: error 36984440\n"), std::string::npos) << logged;
}

}  // namespace
