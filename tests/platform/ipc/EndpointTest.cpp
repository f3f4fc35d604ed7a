#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ipc/Endpoint.h"
#include "loop/Deadline.h"
#include "loop/EventLoop.h"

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

TEST_F(IpcEndpoint, OutOfDescriptorsAcceptingPausesInsteadOfSpinningAndThenGoesOn) {
    // In a child, whose descriptor limit can be lowered without harm to the test.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int accepted = 0;
        auto endpoint = Publish(&accepted);
        if (!endpoint) ::_exit(10);
        int client = Endpoint::Connect(path_, Deadline::In(1000));
        if (client < 0) ::_exit(11);
        // No descriptor is left for the connection that waits.
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(client + 1);
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(12);
        int turns = 0;
        const Deadline measured = Deadline::In(500);
        while (!measured.Passed()) {
            EventLoop::ForThisThread().RunOnce(measured.LeftMs());
            ++turns;
        }
        if (accepted != 0) ::_exit(13);
        // A busy loop turns thousands of times in half a second; pausing 100 ms, a handful.
        if (turns > 50) ::_exit(14);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        const Deadline limit = Deadline::In(3000);
        while (accepted == 0 && !limit.Passed()) EventLoop::ForThisThread().RunOnce(100);
        ::_exit(accepted == 1 ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 13: accepted without a descriptor; 14: spun; 15: never accepted again.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
