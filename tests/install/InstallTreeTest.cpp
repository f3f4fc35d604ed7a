// cmake --install into a scratch prefix: the files land where the programs
// look for each other, and a batch run from the installed tree starts the
// installed host with the installed plug-in, with no build tree involved.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/EnvironmentSetting.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const char kUser[] = "U-install";
const char kOwner[] = "O-install";

// Runs cmake --install of this build tree; destDir, when not empty, is the DESTDIR.
ProgramResult Install(const std::string& prefix, const std::string& destDir = "") {
    if (!destDir.empty()) ::setenv("DESTDIR", destDir.c_str(), 1);
    ProgramResult result = RunThroughFiles({NV_CMAKE_COMMAND, "--install", NV_BUILD_DIR, "--prefix", prefix});
    ::unsetenv("DESTDIR");
    return result;
}

// The clsid= line of the build tree's own registration.
std::string BuildClsidLine() {
    return Lines(ReadFile(std::string(NV_BUILD_DIR) + "/share/ole/classes/acroexch.app")).at(0);
}

std::string ExecutableOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// Runs a command from another current folder, so that nothing can rest on it.
ProgramResult RunFrom(const std::string& folder, const std::vector<std::string>& args) {
    std::string back = fs::current_path().string();
    fs::current_path(folder);
    ProgramResult result = RunThroughFiles(args);
    fs::current_path(back);
    return result;
}

TEST(InstallTree, FilesLandWhereTheProgramsLookForEachOther) {
    Sandbox sandbox;
    std::string prefix = sandbox.Root() + "/opt/norvastel";
    ProgramResult installed = Install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

    struct Expected {
        const char* path;
        bool executable;
    };
    const Expected files[] = {
        {"bin/nvdriver", true},
        {"bin/pdfhost", true},
        {"lib/pdfhost/plug_ins/Norvastel.api", false},
        {"share/ole/classes/acroexch.app", false},
        {"share/man/man1/nvdriver.1.gz", false},
        {"share/man/man1/pdfhost.1.gz", false},
        {"share/bash-completion/completions/nvdriver", false},
        {"share/doc/norvastel/copyright", false},
    };
    for (const Expected& file : files) {
        struct stat info {};
        ASSERT_EQ(::stat((prefix + "/" + file.path).c_str(), &info), 0) << file.path;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << file.path;
        EXPECT_EQ((info.st_mode & 0111) != 0, file.executable) << file.path;
        EXPECT_EQ(info.st_mode & 022, 0u) << file.path << " is writable by others";
    }

    // The man pages are real pages, compressed; man itself is not needed for this.
    for (const char* page : {"nvdriver", "pdfhost"}) {
        ProgramResult text = RunThroughFiles({"gzip", "-dc", prefix + "/share/man/man1/" + page + ".1.gz"});
        ASSERT_EQ(text.status, 0) << page << text.err;
        EXPECT_EQ(text.out.rfind(".TH ", 0), 0u) << page;
        EXPECT_NE(text.out.find(".SH SYNOPSIS"), std::string::npos) << page;
    }
}

// The registration names the installed host by the prefix given at install
// time, also under DESTDIR, where the file goes below DESTDIR but names the
// final path.
TEST(InstallTree, RegistrationNamesTheHostOfTheInstallPrefix) {
    Sandbox sandbox;
    struct Case {
        std::string prefix;
        std::string destDir;
        std::string entryFile;
        std::string server;
    };
    std::string root = sandbox.Root();
    const Case cases[] = {
        {root + "/p1", "", root + "/p1/share/ole/classes/acroexch.app", root + "/p1/bin/pdfhost"},
        {"/usr", root + "/stage", root + "/stage/usr/share/ole/classes/acroexch.app", "/usr/bin/pdfhost"},
    };
    for (const Case& c : cases) {
        ProgramResult installed = Install(c.prefix, c.destDir);
        ASSERT_EQ(installed.status, 0) << c.prefix << installed.out << installed.err;
        std::vector<std::string> lines = Lines(ReadFile(c.entryFile));
        ASSERT_EQ(lines.size(), 2u) << c.entryFile;
        EXPECT_EQ(lines[0], BuildClsidLine()) << c.prefix;
        EXPECT_EQ(lines[1], "server=" + c.server) << c.prefix;
    }
    EXPECT_TRUE(fs::exists(root + "/stage/usr/bin/pdfhost"));
}

// An install into ~/.local puts its registration in ~/.local/share/ole/classes;
// the per-user registration of --regserver and --unregserver is another file,
// so removing it leaves the installed driver able to start its host.
TEST(InstallTree, PerUserRegistrationIsNotTheInstalledOne) {
    Sandbox sandbox;
    const std::string prefix = sandbox.Root() + "/home/.local";
    EnvironmentSetting data("XDG_DATA_HOME", (prefix + "/share").c_str());
    ProgramResult installed = Install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const std::string entry = prefix + "/share/ole/classes/acroexch.app";
    const std::string before = ReadFile(entry);
    ASSERT_FALSE(before.empty());

    for (const char* option : {"--regserver", "--unregserver"}) {
        ProgramResult r = RunThroughFiles({prefix + "/bin/pdfhost", option});
        EXPECT_EQ(r.status, 0) << option << r.err;
    }
    EXPECT_EQ(ReadFile(entry), before);

    const std::string tree = sandbox.MakeFolder("tree");
    ProgramResult run = RunThroughFiles({prefix + "/bin/nvdriver", tree, "-ts"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("cannot launch"), std::string::npos) << run.err;
    for (pid_t host : sandbox.LoggedHosts()) {
        EXPECT_EQ(ExecutableOf(host), prefix + "/bin/pdfhost");
        ::kill(host, SIGTERM);
        WaitFor(host, 20);
    }
}

TEST(InstallTree, BatchFromTheInstalledTreeStartsTheInstalledHost) {
    Sandbox sandbox;
    std::string prefix = sandbox.Root() + "/inst";
    ProgramResult installed = Install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

    std::string fixtures = sandbox.MakeFolder("fixtures");
    ASSERT_EQ(RunThroughFiles({FixtureMaker(), fixtures}).status, 0);
    std::string tree = sandbox.MakeFolder("tree");
    fs::create_directories(tree + "/sub");
    fs::copy_file(fixtures + "/text.pdf", tree + "/a.pdf");
    fs::copy_file(fixtures + "/images.pdf", tree + "/sub/b.pdf");
    fs::copy_file(fixtures + "/notpdf.pdf", tree + "/c.pdf");

    std::string elsewhere = sandbox.MakeFolder("elsewhere");
    ProgramResult run = RunFrom(elsewhere, {prefix + "/bin/nvdriver", tree, "-m", "*.pdf", "-s", "-u", kUser, "-o",
                                        kOwner, "-np", "-ct", "-lz"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> log = Lines(run.err);
    ASSERT_EQ(log.size(), 6u) << run.err;
    EXPECT_EQ(log[1], tree + "/a.pdf");
    EXPECT_EQ(log[2], tree + "/c.pdf");
    EXPECT_EQ(log[3].rfind("Error: ", 0), 0u) << log[3];
    EXPECT_EQ(log[4], tree + "/sub/b.pdf");

    for (const char* name : {"a.pdf", "sub/b.pdf"}) {
        std::string path = tree + "/" + name;
        std::string shown = RunThroughFiles({"qpdf", "--password=" + std::string(kUser), "--show-encryption", path}).out;
        EXPECT_NE(shown.find("R = 6"), std::string::npos) << name << shown;
        EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << name << shown;
        EXPECT_EQ(RunThroughFiles({"qpdf", "--requires-password", path}).status, 0) << name;
        EXPECT_NE(RunThroughFiles({"qpdf", "--password=" + std::string(kUser), "--check-linearization", path})
                      .out.find("no linearization errors"),
                  std::string::npos)
            << name;
    }
    EXPECT_TRUE(RunThroughFiles({"pdfinfo", "-upw", kUser, tree + "/sub/b.pdf"}).status == 0);

    // The host that did the work is the installed one, with the installed plug-in.
    std::vector<pid_t> hosts = sandbox.LoggedHosts();
    ASSERT_EQ(hosts.size(), 1u) << ReadFile(sandbox.HostLog());
    EXPECT_EQ(ExecutableOf(hosts[0]), prefix + "/bin/pdfhost");
    std::string hostLog = ReadFile(sandbox.HostLog());
    EXPECT_NE(hostLog.find("plug-ins folder " + prefix + "/bin/../lib/pdfhost/plug_ins"), std::string::npos)
        << hostLog;
    EXPECT_NE(hostLog.find("1 plug-in(s) initialised"), std::string::npos) << hostLog;

    // Stop the host this run started; it quits cleanly.
    ASSERT_EQ(::kill(hosts[0], SIGTERM), 0);
    EXPECT_NE(WaitFor(hosts[0], 20), -1);
    EXPECT_NE(ReadFile(sandbox.HostLog()).find("pdfhost quit"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
