// Both programs started with standard descriptors closed, as a careless
// script or service manager may start them: nothing they open later may take
// over descriptor 0, 1 or 2 and get their output written into it.
#include <unistd.h>

#include <filesystem>

#include "FaultRun.h"

namespace testsupport {
namespace {

class FaultsClosedDescriptors : public FaultRun {};

// Where a descriptor of a process points.
std::string Target(pid_t pid, int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
        .string();
}

TEST_F(FaultsClosedDescriptors, DriverWithoutStandardErrorRunsToItsEnd) {
    const std::string tree = sandbox_.MakeFolder("tree");
    Place("text.pdf", tree, "a.pdf");
    const auto before = Snapshot(tree);
    // The list-only run first, as a user tries it; then a real job.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-ts"}, {"-u", kUser}}) {
        std::vector<std::string> command = {
            "/bin/sh", "-c", "exec \"$@\" 2>&-", "sh", testsupport::BuildBin() + "/nvdriver", tree};
        command.insert(command.end(), options.begin(), options.end());
        ProgramResult run = testsupport::RunThroughFiles(command);
        EXPECT_EQ(run.status, 0) << "the driver ended with " << run.status;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 1);
    EXPECT_TRUE(JobFilesLeft().empty());
}

TEST_F(FaultsClosedDescriptors, HostStartedWithoutThemHasThemOnDevNull) {
    const pid_t host = sandbox_.StartHostUnder({"/bin/sh", "-c", "exec \"$@\" 0<&- 1>&- 2>&-", "sh"});
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(Target(host, fd), "/dev/null") << "descriptor " << fd;

    const std::string tree = sandbox_.MakeFolder("tree");
    Place("text.pdf", tree, "a.pdf");
    const auto before = Snapshot(tree);
    ProgramResult run = Drive({tree, "-u", kUser});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err), std::vector<std::string>{tree + "/a.pdf"}) << run.err;
    EXPECT_EQ(ExpectWholeOrSecured(tree, before), 1);
    EXPECT_TRUE(sandbox_.LoggedHosts().empty()) << "the run was served by another host than this one";
    EXPECT_EQ(sandbox_.StopHost(host), 0);
}

}  // namespace
}  // namespace testsupport
