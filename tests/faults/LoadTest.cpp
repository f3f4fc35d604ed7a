// Load: many files in one run, and two drivers at once on one host. All are
// secured, the host's memory stays flat and it leaks no descriptor.
// NV_LOAD_FILES sets the number of files (default 300).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "FaultRun.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool kAddressChecked = true;
#else
const bool kAddressChecked = false;
#endif

int LoadFiles() {
    const char* value = std::getenv("NV_LOAD_FILES");
    int files = value != nullptr ? std::atoi(value) : 0;
    return files > 0 ? files : 300;
}

class FaultsLoad : public FaultRun {
protected:
    // count copies of text.pdf, a hundred to a folder.
    std::string Tree(const std::string& name, int count) {
        const std::string tree = sandbox_.MakeFolder(name);
        for (int i = 0; i < count; ++i)
            Place("text.pdf", tree, "f" + std::to_string(i / 100) + "/d" + std::to_string(i) + ".pdf");
        return tree;
    }
    // Every file changed and no error logged; every 50th checked by qpdf.
    void ExpectAllSecured(const std::string& tree, const std::string& log, int count) {
        EXPECT_EQ(CountOf(log, "Error"), 0) << log.substr(0, 2000);
        EXPECT_EQ(CountOf(log, tree + "/"), count);
        const std::string original = testsupport::ReadFile(fixtures_ + "/text.pdf");
        int unchanged = 0;
        for (int i = 0; i < count; ++i) {
            const std::string path = tree + "/f" + std::to_string(i / 100) + "/d" + std::to_string(i) + ".pdf";
            if (testsupport::ReadFile(path) == original) ++unchanged;
            if (i % 50 == 0) {
                EXPECT_EQ(testsupport::RunThroughFiles({"qpdf", "--password=" + kUser, "--check", path}).status, 0) << path;
            }
        }
        EXPECT_EQ(unchanged, 0);
        EXPECT_EQ(Snapshot(tree).size(), static_cast<size_t>(count)) << "files left beside the targets";
    }
    int TimeOut(int files) { return 120 + files / 10; }
};

TEST_F(FaultsLoad, ManyFilesInOneRun) {
    const int files = LoadFiles();
    const std::string tree = Tree("tree", files);
    // A first small run starts the host and settles its memory.
    const std::string warm = Tree("warm", 20);
    ASSERT_EQ(Drive({warm, "-u", kUser}).status, 0);
    const pid_t host = Host();
    ASSERT_GT(host, 0);
    const int descriptors = OpenDescriptors(host);

    const std::string log = sandbox_.Root() + "/load.log";
    pid_t driver = DriveInBackground({tree, "-s", "-u", kUser, "-o", kOwner, "-np"}, log);
    long early = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeOut(files));
    while (testsupport::IsRunning(driver) && std::chrono::steady_clock::now() < deadline) {
        if (early < 0 && CountOf(testsupport::ReadFile(log), tree + "/") >= files / 4) early = ResidentKiB(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(testsupport::WaitFor(driver, 5), 0) << "the run did not end in time";
    const long late = ResidentKiB(host);

    ExpectAllSecured(tree, testsupport::ReadFile(log), files);
    EXPECT_EQ(OpenDescriptors(host), descriptors) << "the host leaks descriptors";
    // Under the address checker freed memory waits in its quarantine, so the
    // resident size says nothing there (its leak checker runs at the host's exit).
    if (early > 0 && !kAddressChecked) {
        EXPECT_LT(late - early, 16 * 1024) << "host memory grew from " << early << " KiB to " << late;
    }
    EXPECT_EQ(sandbox_.LoggedHosts().size(), 1u);
    RecordProperty("files_secured", files);
}

TEST_F(FaultsLoad, TwoDriversAtOnceOnOneHost) {
    const int files = LoadFiles() / 2;
    const std::string first = Tree("first", files), second = Tree("second", files);
    ASSERT_EQ(Drive({sandbox_.MakeFolder("empty")}).status, 0);
    const pid_t host = Host();
    const int descriptors = OpenDescriptors(host);

    const std::string firstLog = sandbox_.Root() + "/first.log", secondLog = sandbox_.Root() + "/second.log";
    pid_t a = DriveInBackground({first, "-s", "-u", kUser, "-o", kOwner}, firstLog);
    pid_t b = DriveInBackground({second, "-s", "-u", kUser, "-o", kOwner}, secondLog);
    EXPECT_EQ(testsupport::WaitFor(a, TimeOut(files * 2)), 0) << testsupport::ReadFile(firstLog).substr(0, 2000);
    EXPECT_EQ(testsupport::WaitFor(b, TimeOut(files * 2)), 0) << testsupport::ReadFile(secondLog).substr(0, 2000);

    ExpectAllSecured(first, testsupport::ReadFile(firstLog), files);
    ExpectAllSecured(second, testsupport::ReadFile(secondLog), files);
    EXPECT_EQ(sandbox_.LoggedHosts(), std::vector<pid_t>{host});
    EXPECT_EQ(OpenDescriptors(host), descriptors) << "the host leaks descriptors";
    ExpectNoPasswordInLogs();
}

}  // namespace
}  // namespace testsupport
