// pdfhost as an automation server: started by activation with -Embedding,
// reached by --exec-menu, quitting when idle and on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "HostProcess.h"
#include "support/Deadline.h"
#include "Win32Api.h"
#include "ole/Automation.h"
#include "ole/ClassEndpoint.h"
#include "ole/ClassRegistry.h"

using namespace testsupport;

namespace {

// Stops a host started by activation (not our child) and waits until it is gone.
void StopHost(pid_t pid) {
    // A pid of zero or below would make kill signal a process group or every process it may reach,
    // so such a value from the log ends here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    WaitFor(pid, 30);
}

// Calls a method of the running host's automation object (activating one if none runs).
HRESULT CallHost(const char* method, const char* argument) {
    // Each call brackets its own OLE session, so a caller needs no set-up of its own. A failed
    // start returns at once, since there is nothing to undo.
    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) return hr;
    CLSID clsid{};
    IUnknown* app = nullptr;
    IAutomationCall* call = nullptr;
    hr = CLSIDFromProgID(L"AcroExch.App", &clsid);
    // Each step runs only if the one before it succeeded, so hr ends as the first failure or as
    // the answer of Call itself. That is why tests can compare it with S_OK or E_INVALIDARG.
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&app));
    if (SUCCEEDED(hr)) hr = app->QueryInterface(IID_IAutomationCall, reinterpret_cast<void**>(&call));
    if (SUCCEEDED(hr)) hr = call->Call(method, argument);
    // Both pointers start as null, so a chain that stopped early releases only what it obtained.
    // The releases must come before OleUninitialize, which ends the session the pointers belong
    // to.
    if (call != nullptr) call->Release();
    if (app != nullptr) app->Release();
    OleUninitialize();
    return hr;
}

// The per-user registration of the build's host, which this test program (outside
// the build's bin folder) finds.
void RegisterBuildHost(const std::vector<std::string>& args = {}) {
    platform::ClassEntry entry;
    // A failing ASSERT leaves only this function, not the test that called it; the test then goes
    // on and fails at its first use of the class. The class id comes from the build's own entry,
    // so both registrations name the same class.
    ASSERT_TRUE(
        platform::ClassRegistry::ReadEntry(std::string(NV_BIN_DIR) + "/../share/ole/classes/acroexch.app", &entry));
    ASSERT_TRUE(platform::ClassRegistry::Register("AcroExch.App", entry.clsid, PdfHost(), args));
}

}  // namespace

TEST(HostActivation, ExecMenuReachesAHostStartedByActivationAndSigtermQuitsIt) {
    Sandbox sandbox;
    // The program run here is only the client: it returns while the host it activated goes on, so
    // the host's pid has to come from the log and the test has to stop it.
    ProgramResult run = RunProgram({PdfHost(), "--exec-menu", "KVRN:AboutNorvastel"}, 60);
    ASSERT_EQ(run.status, 0) << run.err;

    // The log is written by another process, so the test waits for the note's text before it takes
    // the copy that the next checks read.
    ASSERT_TRUE(WaitForText(sandbox.HostLog(), "Copyright", 30)) << ReadFile(sandbox.HostLog());
    std::string log = ReadFile(sandbox.HostLog());
    pid_t host = HostPidFromLog(log);
    EXPECT_NE(log.find("pdfhost started by activation"), std::string::npos) << log;
    EXPECT_NE(log.find("note from Norvastel.api:"), std::string::npos) << log;
    EXPECT_NE(log.find("Norvastel 1.0"), std::string::npos) << log;

    // The log is private: 0600 in a 0700 folder.
    struct stat file {}, folder {};
    ASSERT_EQ(stat(sandbox.HostLog().c_str(), &file), 0);
    ASSERT_EQ(stat((sandbox.Root() + "/state/pdfhost").c_str(), &folder), 0);
    // st_mode also carries the file type, and the mask 0777 leaves just the permission bits to
    // compare.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A second command reaches the same host, the item named by its title as
    // --list-menus shows it.
    const std::string title = "Norvastel\u306e\u30d0\u30fc\u30b8\u30e7\u30f3\u60c5\u5831...";
    ProgramResult again = RunProgram({PdfHost(), "--exec-menu", title}, 60);
    EXPECT_EQ(again.status, 0) << again.err;
    // A single start line after two commands shows that the second one did not activate a host of
    // its own.
    EXPECT_EQ(LinesWith(ReadFile(sandbox.HostLog()), "pdfhost started").size(), 1u);

    StopHost(host);
    log = ReadFile(sandbox.HostLog());
    // These searches prove that each line is there, not in which order they came; the
    // HostNotifications tests check the order.
    EXPECT_NE(log.find("quitting: SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("sending AVAppWillQuit to Norvastel.api"), std::string::npos) << log;
    EXPECT_NE(log.find("plug-in Norvastel.api unloaded: unload answered true"), std::string::npos) << log;
    EXPECT_NE(log.find("pdfhost quit"), std::string::npos) << log;
}

TEST(HostActivation, ExecMenuOfAnUnknownItemFails) {
    Sandbox sandbox;
    // The activated host looks the item up, logs the refusal and stays running, while the client
    // reports status 1. A failed command therefore still leaves a host that has to be ended.
    ProgramResult run = RunProgram({PdfHost(), "--exec-menu", "KVRN:NoSuchItem"}, 60);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no menu item of that name or title (pdfhost --list-menus shows them)"), std::string::npos)
        << run.err;
    std::string log = ReadFile(sandbox.HostLog());
    EXPECT_NE(log.find("MenuItemExecute: no menu item \"KVRN:NoSuchItem\""), std::string::npos) << log;
    // Exit through the automation object ends the host.
    RegisterBuildHost();
    pid_t host = HostPidFromLog(log);
    // Waiting on the pid from the earlier log shows that Exit reached that very host: had CallHost
    // activated a new one, the old pid would still be running.
    EXPECT_EQ(CallHost("Exit", ""), S_OK);
    EXPECT_EQ(WaitFor(host, 30), 0);
    log = ReadFile(sandbox.HostLog());
    EXPECT_NE(log.find("quitting: Exit"), std::string::npos) << log;
    EXPECT_NE(log.find("plug-in Norvastel.api unloaded: unload answered true"), std::string::npos) << log;
}

TEST(HostActivation, EmbeddedHostQuitsByItselfWhenIdle) {
    Sandbox sandbox;
    // The idle limit has to travel in the registration, as CoCreateInstance has no parameter for a
    // command line. The 1 given here comes back in the log as "idle for 1 s".
    RegisterBuildHost({"--idle-seconds", "1"});

    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    CLSID clsid{};
    ASSERT_TRUE(SUCCEEDED(CLSIDFromProgID(L"AcroExch.App", &clsid)));
    IUnknown* app = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                           reinterpret_cast<void**>(&app))));
    // Started and fully up: the plug-in got its first notification.
    std::string log = ReadFile(sandbox.HostLog());
    EXPECT_NE(log.find("sending AVAppDidInitialize to Norvastel.api"), std::string::npos) << log;
    pid_t host = HostPidFromLog(log);
    // Dropping this reference is the last thing the test does to the host. No signal or Exit call
    // follows, so the end awaited next is the host's own decision.
    app->Release();
    OleUninitialize();

    int ended = WaitFor(host, 30);
    log = ReadFile(sandbox.HostLog());
    EXPECT_EQ(ended, 0) << log;
    EXPECT_NE(log.find("quitting: idle for 1 s"), std::string::npos) << log;
    EXPECT_NE(log.find("plug-in Norvastel.api unloaded: unload answered true"), std::string::npos) << log;
    // The checks above are EXPECTs, so this line is reached after a failure too, and a host that
    // did not quit is not left running behind the test.
    if (ended != 0) StopHost(host);
}

TEST(HostSignals, SigtermAndSigintMakeAHostStartedByHandQuitCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        Sandbox sandbox;
        std::string err = sandbox.Root() + "/host.err";
        // The log of a host started by hand is its standard error, sent to a file here, and not
        // sandbox.HostLog(), where activated hosts write.
        pid_t host = sandbox.Start({PdfHost(), "--plugins", PluginsFolder()}, "/dev/null", err);
        // The signal must not come earlier: the checks for AVAppWillQuit and the unload need a
        // plug-in that is fully up.
        ASSERT_TRUE(WaitForText(err, "sending AVAppDidInitialize", 30)) << ReadFile(err);
        kill(host, signal);
        // Status 0 means the host handled the signal and left by itself; the default action of
        // either signal would have killed it.
        EXPECT_EQ(WaitFor(host, 30), 0) << ReadFile(err);
        std::string log = ReadFile(err);
        EXPECT_NE(log.find(signal == SIGTERM ? "quitting: SIGTERM" : "quitting: SIGINT"), std::string::npos) << log;
        EXPECT_NE(log.find("sending AVAppWillQuit to Norvastel.api"), std::string::npos) << log;
        EXPECT_NE(log.find("plug-in Norvastel.api unloaded: unload answered true"), std::string::npos) << log;
    }
}

TEST(HostRegistration, RegserverWritesThePerUserClassAndUnregserverRemovesIt) {
    Sandbox sandbox;
    std::string file = sandbox.Root() + "/data/ole/user-classes/acroexch.app";
    ASSERT_EQ(RunProgram({PdfHost(), "--regserver"}, 60).status, 0);
    platform::ClassEntry entry;
    ASSERT_TRUE(platform::ClassRegistry::ReadEntry(file, &entry));
    // canonical resolves links and dot segments, so two spellings of one path compare equal. It
    // throws for a path that does not exist, so the registered server must be a real file.
    EXPECT_EQ(std::filesystem::canonical(entry.server), std::filesystem::canonical(PdfHost()));
    platform::ClassEntry build;
    ASSERT_TRUE(platform::ClassRegistry::ReadEntry(std::string(NV_BIN_DIR) + "/../share/ole/classes/acroexch.app", &build));
    EXPECT_TRUE(entry.clsid == build.clsid);

    ASSERT_EQ(RunProgram({PdfHost(), "--unregserver"}, 60).status, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(HostActivation, EmbeddedHostThatFindsTheClassServedQuitsAtOnce) {
    Sandbox sandbox;
    const std::string empty = sandbox.MakeFolder("no-plugins");
    const std::string firstErr = sandbox.Root() + "/first.err";
    pid_t first = sandbox.Start({PdfHost(), "--plugins", empty}, "/dev/null", firstErr);
    RegisterBuildHost();
    platform::ClassEntry entry;
    ASSERT_TRUE(platform::ClassRegistry::Find("AcroExch.App", &entry));
    const std::string endpoint = platform::ClassEndpoint::SocketPath(entry.clsid);
    // Nothing reports when a host started by hand begins to serve, so the class's socket is the
    // sign to wait for; the second function ends the wait early if the host dies. A CallHost made
    // too soon could activate a further host from the registration.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(endpoint); }, [&] { return !IsRunning(first); }))
        << ReadFile(firstErr);
    // The refusal of an unknown item comes from the served object, so it proves that the first
    // host answers before the second one starts.
    ASSERT_EQ(CallHost("MenuItemExecute", "no such item"), E_INVALIDARG);

    // A host that was started for a client, but finds the class served, is of
    // no use to anyone: it says so and ends.
    ProgramResult second = RunProgram({PdfHost(), "-Embedding", "--plugins", empty}, 30);
    EXPECT_EQ(second.status, 1);
    const std::string log = ReadFile(sandbox.HostLog());
    EXPECT_NE(log.find("automation class not registered (0x800401FC)"), std::string::npos) << log;
    EXPECT_NE(log.find("quitting at once: started by activation, but another host serves"), std::string::npos) << log;
    EXPECT_NE(log.find("pdfhost quit"), std::string::npos) << log;

    // The first one still serves.
    EXPECT_EQ(CallHost("Exit", ""), S_OK);
    // A clean end of the first host shows that the second, in giving up, did not take over or
    // remove the endpoint that clients use.
    EXPECT_EQ(WaitFor(first, 30), 0) << ReadFile(firstErr);
}
