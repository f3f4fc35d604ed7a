// Misuse: another user reaching the host's endpoints, job blocks whose paths
// hold ".." or a symbolic link.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/DdeJobClient.h"
#include "support/OtherProcess.h"
#include "support/TempFolder.h"
#include "FaultRun.h"
#include "loop/SocketAddress.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Another user must be able to reach the sandbox once the test opens its
// folders, wherever TMPDIR is.
class FaultsMisuse : public FaultRun {
protected:
    FaultsMisuse() : FaultRun(BaseOthersCanReach()) {}
};

// What a client connecting as uid sees within a second: 0 the server closed
// the connection, 1 it kept it open, 2 the connect itself failed.
int ConnectAs(uid_t uid, const std::string& socketPath) {
    const int status = RunInChild([&] {
        if (uid != ::getuid() && !BecomeUser(uid, uid)) return 3;
        platform::SocketAddress address(socketPath);
        if (!address.Valid()) return 2;
        // Whichever kind of socket the endpoint is.
        int fd = -1;
        for (int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
            fd = ::socket(AF_UNIX, type, 0);
            if (::connect(fd, address.Get(), address.Size()) == 0) break;
            const bool wrongType = errno == EPROTOTYPE;
            ::close(fd);
            fd = -1;
            if (!wrongType) break;
        }
        if (fd < 0) return 2;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 1000) == 0) return 1;
        char byte;
        return ::read(fd, &byte, 1) <= 0 ? 0 : 1;
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FaultsMisuse, AnotherUserCannotUseTheDdeServiceOrTheAutomationEndpoint) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // A run starts the host by activation: its DDE service and its automation endpoint are up.
    ASSERT_EQ(Drive({sandbox_.MakeFolder("empty")}).status, 0);
    const pid_t host = Host();
    ASSERT_GT(host, 0);
    std::vector<std::string> sockets;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.RuntimeDir()))
        if (entry.is_socket()) sockets.push_back(entry.path().string());
    ASSERT_GE(sockets.size(), 2u) << "expected the DDE service and the automation endpoint";

    const uid_t other = 54321;
    for (const std::string& socket : sockets) {
        SCOPED_TRACE(socket);
        // As the folders are: another user cannot even reach the socket.
        EXPECT_EQ(ConnectAs(other, socket), 2);
        // Folders and socket opened to everyone: the server itself turns the
        // other user away, while its own user stays connected.
        for (fs::path at = socket; at != sandbox_.RuntimeDir(); at = at.parent_path())
            fs::permissions(at.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        fs::permissions(socket, fs::perms::all, fs::perm_options::add);
        EXPECT_EQ(ConnectAs(other, socket), 0) << "another user's connection was kept";
        EXPECT_EQ(ConnectAs(::getuid(), socket), 1) << "the owner's connection was dropped";
    }
    EXPECT_TRUE(testsupport::IsRunning(host));
    // And the host still serves its own user.
    const std::string tree = sandbox_.MakeFolder("tree");
    Place("text.pdf", tree, "a.pdf");
    ProgramResult run = Drive({tree, "-u", kUser});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FileLines(run.err).size(), 1u) << run.err;
}

TEST_F(FaultsMisuse, JobPathsWithDotDotOrALinkDoExactlyWhatTheyName) {
    ASSERT_EQ(Drive({sandbox_.MakeFolder("empty")}).status, 0);
    const std::string tree = sandbox_.MakeFolder("tree");
    const std::string elsewhere = sandbox_.MakeFolder("elsewhere");
    Place("text.pdf", tree, "a.pdf");
    Place("text.pdf", tree, "sub/b.pdf");
    Place("text.pdf", elsewhere, "target.pdf");
    fs::create_symlink("../elsewhere/target.pdf", tree + "/link.pdf");
    fs::create_directory_symlink("../elsewhere", tree + "/linked");
    const auto treeBefore = Snapshot(tree);
    const auto elsewhereBefore = Snapshot(elsewhere);

    testsupport::DdeJobClient client;
    ASSERT_TRUE(client.Connect("control"));
    auto run = [&](const std::string& source) {
        testsupport::JobSettings settings;
        settings.source = source;
        settings.user = kUser;
        settings.owner = kOwner;
        const std::string job = sandbox_.TempDir() + "/nv-misuse.tmp";
        testsupport::WriteJob(job, testsupport::MakeBlock(settings));
        EXPECT_EQ(client.Execute(testsupport::DdeJobClient::Command(job)), static_cast<DWORD>(DDE_FACK));
        std::string error = testsupport::JobError(job);
        fs::remove(job);
        return error;
    };

    // "sub/../a.pdf" is a.pdf: that file is secured, sub/b.pdf is not touched.
    EXPECT_EQ(run(tree + "/sub/../a.pdf"), "");
    EXPECT_NE(testsupport::ReadFile(tree + "/a.pdf"), treeBefore.at("a.pdf"));
    EXPECT_EQ(testsupport::ReadFile(tree + "/sub/b.pdf"), treeBefore.at("sub/b.pdf"));
    // A path through a missing folder and back names nothing.
    EXPECT_NE(run(tree + "/missing/../sub/b.pdf"), "");
    EXPECT_EQ(testsupport::ReadFile(tree + "/sub/b.pdf"), treeBefore.at("sub/b.pdf"));

    // A job names a path without links (the walk resolves them): a link in
    // it, the file's own name or a folder on the way, is never followed.
    const std::string real = fs::canonical(tree).string();
    EXPECT_EQ(run(real + "/link.pdf"),
              "cannot open " + real + "/link.pdf: the file was replaced by a symbolic link");
    EXPECT_EQ(run(real + "/linked/target.pdf"), "cannot open " + real + "/linked/target.pdf: the folder " +
                                                    real + "/linked was replaced by a symbolic link");
    EXPECT_EQ(fs::read_symlink(tree + "/link.pdf"), "../elsewhere/target.pdf");
    EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
    EXPECT_EQ(ExpectWholeOrSecured(tree, treeBefore), 1) << "only a.pdf changed in the tree";
    ExpectNoPasswordInLogs();
}

}  // namespace
}  // namespace testsupport
