// The Debian package made by cpack from the install rules: its files, their
// modes and owners, its dependencies, the registration it carries, what
// lintian says of it, and that apt can install it here.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sandbox_ = new Sandbox;
        std::string out = sandbox_->MakeFolder("package");
        made_ = new ProgramResult(RunThroughFiles(
            {NV_CPACK_COMMAND, "-G", "DEB", "-B", out, "--config", std::string(NV_BUILD_DIR) + "/CPackConfig.cmake"},
            300));
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".deb") debs_.push_back(entry.path().string());
    }
    static void TearDownTestSuite() {
        delete made_;
        delete sandbox_;
    }
    void SetUp() override {
        ASSERT_EQ(made_->status, 0) << made_->out << made_->err;
        ASSERT_EQ(debs_.size(), 1u) << made_->out;
    }
    static const std::string& Deb() { return debs_[0]; }
    static std::string Field(const std::string& name) {
        std::string value = RunThroughFiles({"dpkg-deb", "-f", Deb(), name}).out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    static Sandbox* sandbox_;
    static ProgramResult* made_;
    static std::vector<std::string> debs_;
};

Sandbox* Package::sandbox_ = nullptr;
ProgramResult* Package::made_ = nullptr;
std::vector<std::string> Package::debs_;

TEST_F(Package, NameVersionAndArchitecture) {
    EXPECT_EQ(Field("Package"), "norvastel");
    EXPECT_EQ(Field("Version").rfind("1.0.0-", 0), 0u) << Field("Version");
    std::string arch = RunThroughFiles({"dpkg", "--print-architecture"}).out;
    EXPECT_EQ(Field("Architecture") + "\n", arch);
    EXPECT_EQ(fs::path(Deb()).filename().string(), "norvastel_" + Field("Version") + "_" + Field("Architecture") + ".deb");
}

// Every file in its place under /usr with the mode it needs, owned by root,
// and nothing else in the package (no test programs, no build files).
TEST_F(Package, FilesAreWhereTheyBelong) {
    ProgramResult listed = RunThroughFiles({"dpkg-deb", "-c", Deb()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> files;  // path -> mode text
    for (const std::string& line : Lines(listed.out)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode[0] == '-') files[path] = mode;
        else EXPECT_EQ(mode[0], 'd') << "neither file nor folder: " << line;
    }
    const std::map<std::string, std::string> expected = {
        {"./usr/bin/nvdriver", "-rwxr-xr-x"},
        {"./usr/bin/pdfhost", "-rwxr-xr-x"},
        {"./usr/lib/pdfhost/plug_ins/Norvastel.api", "-rw-r--r--"},
        {"./usr/share/ole/classes/acroexch.app", "-rw-r--r--"},
        {"./usr/share/man/man1/nvdriver.1.gz", "-rw-r--r--"},
        {"./usr/share/man/man1/pdfhost.1.gz", "-rw-r--r--"},
        {"./usr/share/bash-completion/completions/nvdriver", "-rw-r--r--"},
        {"./usr/share/doc/norvastel/copyright", "-rw-r--r--"},
        {"./usr/share/doc/norvastel/changelog.Debian.gz", "-rw-r--r--"},
    };
    EXPECT_EQ(files, expected);
}

TEST_F(Package, RegistrationNamesTheHostUnderUsr) {
    std::string root = sandbox_->MakeFolder("unpacked");
    ASSERT_EQ(RunThroughFiles({"dpkg-deb", "-x", Deb(), root}).status, 0);
    std::vector<std::string> lines = Lines(ReadFile(root + "/usr/share/ole/classes/acroexch.app"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("clsid={", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "server=/usr/bin/pdfhost");
}

// The dependencies name the Debian packages of the libraries the programs
// link, so that apt brings them in. What apt would do is asked of the package
// just built, installed here already or not (--reinstall: an installed copy
// of the same version is installed again, not skipped).
TEST_F(Package, DependsOnTheLibrariesItLinks) {
    std::string depends = Field("Depends");
    for (const char* library : {"libqpdf", "libpoppler", "libstdc++6", "libc6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from: " << depends;
    ProgramResult simulated = RunThroughFiles(
        {"apt-get", "install", "--simulate", "--reinstall", "--no-install-recommends", Deb()}, 120);
    EXPECT_EQ(simulated.status, 0) << simulated.out << simulated.err;
    EXPECT_NE(simulated.out.find("Inst norvastel"), std::string::npos) << simulated.out;
}

TEST_F(Package, LintianFindsNoErrors) {
    ProgramResult lintian = RunThroughFiles({"lintian", "--fail-on", "error", Deb()}, 300);
    ASSERT_NE(lintian.status, 127) << "lintian is not installed (scripts/install-deps.sh installs it)";
    EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
    for (const std::string& line : Lines(lintian.out)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

}  // namespace
}  // namespace testsupport
