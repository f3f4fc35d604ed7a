#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ipc/Endpoint.h"
#include "loop/Deadline.h"
#include "loop/EventLoop.h"
#include "support/OtherProcess.h"

namespace {

using platform::Deadline;
using platform::EventLoop;
using platform::ipc::Endpoint;

class IpcEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nv-ipc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/service";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::unique_ptr<Endpoint> Publish(int* accepted) {
        return Endpoint::Publish(path_, EventLoop::ForThisThread(), [accepted](int fd) {
            ++*accepted;
            ::close(fd);
        });
    }

    // Turns the loop until count reaches want or a few seconds have gone.
    static void TurnUntil(const int& count, int want) {
        const Deadline limit = Deadline::In(5000);
        while (count < want && !limit.Passed()) EventLoop::ForThisThread().RunOnce(100);
    }

    // A socket file that nobody listens on any more: what a killed process leaves.
    void LeaveStaleSocket() {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }

    std::string folder_;
    std::string path_;
};

TEST_F(IpcEndpoint, APublishedNameAcceptsAPeerOfThisUserAndLeavesNothingBehind) {
    int accepted = 0;
    {
        auto endpoint = Publish(&accepted);
        ASSERT_TRUE(endpoint) << std::strerror(errno);
        struct stat st {};
        ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        int client = Endpoint::Connect(path_, Deadline::In(1000));
        ASSERT_GE(client, 0) << std::strerror(errno);
        TurnUntil(accepted, 1);
        EXPECT_EQ(accepted, 1);
        ::close(client);
    }
    // Neither the name nor a temporary one is left.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    EXPECT_EQ(Endpoint::Connect(path_, Deadline::In(0)), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(IpcEndpoint, TheStaleSocketOfADeadEndpointIsReplaced) {
    LeaveStaleSocket();
    int accepted = 0;
    auto endpoint = Publish(&accepted);
    ASSERT_TRUE(endpoint) << std::strerror(errno);
    int client = Endpoint::Connect(path_, Deadline::In(1000));
    ASSERT_GE(client, 0);
    TurnUntil(accepted, 1);
    EXPECT_EQ(accepted, 1);
    ::close(client);
}

TEST_F(IpcEndpoint, ALiveEndpointOrAFileThatIsNoSocketIsNotTaken) {
    int first = 0;
    auto live = Publish(&first);
    ASSERT_TRUE(live);
    int second = 0;
    errno = 0;
    EXPECT_FALSE(Publish(&second));
    EXPECT_EQ(errno, EADDRINUSE);
    int client = Endpoint::Connect(path_, Deadline::In(1000));
    ASSERT_GE(client, 0);
    TurnUntil(first, 2);  // the probe of the second publisher, then our client
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    ::close(client);
    live.reset();

    std::ofstream(path_) << "not a socket";
    errno = 0;
    EXPECT_FALSE(Publish(&second));
    EXPECT_EQ(errno, EADDRINUSE);
    std::ifstream kept(path_);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not a socket");
}

TEST_F(IpcEndpoint, ANameThatIsNoLongerOursIsNotRemoved) {
    int oldCount = 0;
    auto old = Publish(&oldCount);
    ASSERT_TRUE(old);
    // Someone removed our name and a newer endpoint took it.
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    int newCount = 0;
    auto newer = Publish(&newCount);
    ASSERT_TRUE(newer);
    old.reset();

    int client = Endpoint::Connect(path_, Deadline::In(1000));
    ASSERT_GE(client, 0) << "the newer endpoint's name was removed";
    TurnUntil(newCount, 1);
    EXPECT_EQ(newCount, 1);
    ::close(client);
}

// Runtime folders of containers and job schedulers are long; a socket
// address holds 107 bytes of path.
TEST_F(IpcEndpoint, EndpointsWorkInFoldersOfAnyLength) {
    for (size_t length : {20u, 80u, 200u}) {
        SCOPED_TRACE(length);
        // A folder whose path has exactly that length, under a short one.
        char pattern[] = "/tmp/nv-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string base = pattern;
        const std::string folder = base + "/" + std::string(length - base.size() - 1, 'f');
        ASSERT_EQ(folder.size(), length);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string path = folder + "/service";
        int accepted = 0;
        {
            auto endpoint = Endpoint::Publish(path, EventLoop::ForThisThread(), [&accepted](int fd) {
                ++accepted;
                ::close(fd);
            });
            ASSERT_TRUE(endpoint) << std::strerror(errno);
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            int client = Endpoint::Connect(path, Deadline::In(1000));
            ASSERT_GE(client, 0) << std::strerror(errno);
            TurnUntil(accepted, 1);
            EXPECT_EQ(accepted, 1);
            ::close(client);
            // A second publisher sees the live one there.
            EXPECT_FALSE(Endpoint::Publish(path, EventLoop::ForThisThread(), [](int fd) { ::close(fd); }));
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        std::filesystem::remove_all(base);
    }
}

TEST_F(IpcEndpoint, StaleSocketsGoAndEverythingElseStays) {
    // What killed processes leave: a service's socket, a further server's,
    // a temporary name of a publish cut short.
    for (const char* name : {"dead", "dde-x@123-0", ".new-123-0"}) {
        path_ = folder_ + "/" + name;
        LeaveStaleSocket();
    }
    // A live endpoint, one whose process is stopped (its connect still
    // succeeds), a file that is no socket, a link to a stale socket.
    path_ = folder_ + "/live";
    int accepted = 0;
    auto live = Publish(&accepted);
    ASSERT_TRUE(live);
    int stopped = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder_ + "/stopped").c_str());
        ASSERT_EQ(::bind(stopped, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(stopped, 4), 0);  // never accepted from
    }
    std::ofstream(folder_ + "/ole.lock") << "";
    ASSERT_EQ(::symlink((folder_ + "/dead").c_str(), (folder_ + "/link").c_str()), 0);

    EXPECT_EQ(Endpoint::RemoveStaleSockets(folder_), 3);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"link", "live", "ole.lock", "stopped"}));
    // The live one still serves.
    int client = Endpoint::Connect(folder_ + "/live", Deadline::In(1000));
    ASSERT_GE(client, 0);
    TurnUntil(accepted, 2);  // the sweep's probe, then our client
    EXPECT_EQ(accepted, 2);
    ::close(client);
    ::close(stopped);
}

TEST_F(IpcEndpoint, OutOfDescriptorsAcceptingPausesInsteadOfSpinningAndThenGoesOn) {
    // In a child, whose descriptor limit can be lowered without harm to the test.
    const int status = testsupport::RunInChild([this] {
        int accepted = 0;
        auto endpoint = Publish(&accepted);
        if (!endpoint) return 10;
        int client = Endpoint::Connect(path_, Deadline::In(1000));
        if (client < 0) return 11;
        // No descriptor is left for the connection that waits.
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(client + 1);
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 12;
        int turns = 0;
        const Deadline measured = Deadline::In(500);
        while (!measured.Passed()) {
            EventLoop::ForThisThread().RunOnce(measured.LeftMs());
            ++turns;
        }
        if (accepted != 0) return 13;
        // A busy loop turns thousands of times in half a second; pausing 100 ms, a handful.
        if (turns > 50) return 14;
        ::setrlimit(RLIMIT_NOFILE, &saved);
        const Deadline limit = Deadline::In(3000);
        while (accepted == 0 && !limit.Passed()) EventLoop::ForThisThread().RunOnce(100);
        return accepted == 1 ? 0 : 15;
    });
    ASSERT_TRUE(WIFEXITED(status));
    // 13: accepted without a descriptor; 14: spun; 15: never accepted again.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
