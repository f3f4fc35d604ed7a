/*
 * Prepares the inputs of the fault tests, runs the driver on them and judges what is left on disk.
 * SetUp fills the fixture and hostile folders that tests copy from. A test takes a Snapshot of its
 * tree before the run and hands it to ExpectWholeOrSecured afterwards, so the order matters. Host
 * pids come from the sandbox's log, and the functions at the end read a process's state from
 * /proc.
 */
#include "FaultRun.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

void FaultRun::SetUp() {
    fixtures_ = sandbox_.MakeFolder("fixtures");
    ProgramResult made = testsupport::RunThroughFiles({testsupport::FixtureMaker(), fixtures_});
    ASSERT_EQ(made.status, 0) << made.err;
    hostile_ = sandbox_.MakeFolder("hostile");
    made = testsupport::RunThroughFiles({std::string(NV_TEST_BIN_DIR) + "/nv_make_hostile", hostile_});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::string& line : testsupport::Lines(made.out)) {
        // Only the first tab splits the line, so a description may hold further tabs; a line
        // without one is skipped.
        size_t tab = line.find('\t');
        if (tab != std::string::npos) hostileFiles_.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    // With an empty list, a loop over the hostile files would check nothing and still pass.
    ASSERT_FALSE(hostileFiles_.empty());
}

void FaultRun::TearDown() {
    // Every host of the test quits with it (the sandbox stops them); none may
    // have died of a signal on the way.
    for (pid_t pid : sandbox_.LoggedHosts()) {
        // A host that a test has already stopped is passed over, so no signal goes to a pid that
        // has ended.
        if (!testsupport::IsRunning(pid)) continue;
        ::kill(pid, SIGTERM);
        EXPECT_NE(testsupport::WaitFor(pid, 20), -1) << "host " << pid << " did not quit";
    }
}

// The name may hold subfolders, which are created first; a file already there is replaced.
void FaultRun::Place(const std::string& fixture, const std::string& folder, const std::string& name) {
    fs::create_directories(fs::path(folder + "/" + name).parent_path());
    fs::copy_file(fixtures_ + "/" + fixture, folder + "/" + name, fs::copy_options::overwrite_existing);
}

std::map<std::string, std::string> FaultRun::Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so links need their own test or their target would be
        // read as a file of the tree.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        // Keys are relative to the folder: "tree/sub/a.pdf" is kept as "sub/a.pdf" when the folder
        // is "tree".
        files[fs::relative(entry.path(), folder).string()] = testsupport::ReadFile(entry.path().string());
    }
    return files;
}

// Returns how many files changed. Its checks don't stop the test, so a changed file counts even
// when its qpdf checks fail.
int FaultRun::ExpectWholeOrSecured(const std::string& folder, const std::map<std::string, std::string>& before,
                                   const std::set<std::string>& damagedContent) {
    int secured = 0;
    const std::map<std::string, std::string> after = Snapshot(folder);
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(before.count(name)) << "left beside the targets: " << name;
    for (const auto& [name, bytes] : before) {
        auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << "lost: " << name;
            continue;
        }
        if (found->second == bytes) continue;
        const std::string path = folder + "/" + name;
        // --check also decodes the streams, so it would complain of content that was damaged
        // before the run; --show-npages needs only a file that opens and has a readable page tree.
        const char* checkHow = damagedContent.count(name) ? "--show-npages" : "--check";
        ProgramResult check = testsupport::RunThroughFiles({"qpdf", "--password=" + kUser, checkHow, path});
        EXPECT_EQ(check.status, 0) << name << " is neither the original nor complete:\n" << check.out << check.err;
        ProgramResult shown = testsupport::RunThroughFiles({"qpdf", "--password=" + kUser, "--show-encryption", path});
        // Revision 6 is the AES-256 security handler of PDF 2.0; an older revision fails here too.
        EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << name << " changed but is not secured";
        ++secured;
    }
    return secured;
}

ProgramResult FaultRun::Drive(const std::vector<std::string>& args, int timeoutSeconds) {
    std::vector<std::string> command = {testsupport::BuildBin() + "/nvdriver"};
    command.insert(command.end(), args.begin(), args.end());
    return testsupport::RunThroughFiles(command, timeoutSeconds);
}

pid_t FaultRun::DriveInBackground(const std::vector<std::string>& args, const std::string& logFile) {
    std::vector<std::string> command = {testsupport::BuildBin() + "/nvdriver"};
    command.insert(command.end(), args.begin(), args.end());
    return sandbox_.Start(command, logFile);
}

// Gives the first logged host, or -1 while none is logged.
pid_t FaultRun::Host() const {
    std::vector<pid_t> hosts = sandbox_.LoggedHosts();
    return hosts.empty() ? -1 : hosts.front();
}

void FaultRun::ExpectNoPasswordInLogs(const std::vector<std::string>& extraTexts) {
    auto check = [](const std::string& where, const std::string& text) {
        for (const std::string& secret : {kUser, kOwner})
            EXPECT_EQ(text.find(secret), std::string::npos) << "a password in " << where;
    };
    int looked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.Root())) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        // Documents and job files are not logs: "nv1.tmp" is skipped, "nv1.log" is read.
        if (entry.path().extension() == ".pdf" || (name.rfind("nv", 0) == 0 && entry.path().extension() == ".tmp"))
            continue;
        check(path, testsupport::ReadFile(path));
        ++looked;
    }
    EXPECT_GT(looked, 0) << "no log found to look at";
    for (const std::string& text : extraTexts) check("the output", text);
}

std::vector<std::string> FaultRun::JobFilesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sandbox_.TempDir())) {
        const std::string name = entry.path().filename().string();
        // Same name pattern as the one left out of the password search; subfolders are not
        // entered.
        if (name.rfind("nv", 0) == 0 && entry.path().extension() == ".tmp") names.push_back(entry.path().string());
    }
    return names;
}

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    // Moving on by one character counts overlapping matches: "aa" is found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Returns -1 if the folder can't be opened, as for a process that is gone.
int OpenDescriptors(pid_t pid) {
    int count = 0;
    DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) return -1;
    while (dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count;
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace testsupport
