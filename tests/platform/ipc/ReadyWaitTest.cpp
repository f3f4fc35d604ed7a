// The bounded wait for started processes to say that they are ready: it
// settles each descriptor as its peer says ready or ends, and ends at its
// bound, however many signals come meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "loop/Deadline.h"
#include "loop/ReadyWait.h"

namespace {

using platform::Deadline;
using platform::ReadyWaitEnd;
using platform::WaitForReady;

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() { Close(); }
    void Close() {
        for (int& f : fd)
            if (f >= 0) ::close(f);
        fd[0] = fd[1] = -1;
    }
    void CloseWriteEnd() {
        ::close(fd[1]);
        fd[1] = -1;
    }
    void Write(const std::string& bytes) const {
        ASSERT_EQ(::write(fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

volatile std::sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

// SIGALRM every 2 ms while it lives, from a handler that does not restart calls.
class AlarmShower {
public:
    AlarmShower() {
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &old_);
        itimerval every{{0, 2000}, {0, 2000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~AlarmShower() {
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &old_, nullptr);
    }

private:
    struct sigaction old_ {};
};

TEST(ReadyWait, EndsAtItsBoundWhenNothingComesThoughSignalsInterruptIt) {
    Pipe silent;
    int looks = 0;
    const Deadline deadline = Deadline::In(150);
    ReadyWaitEnd end;
    alarms = 0;
    {
        AlarmShower shower;
        end = WaitForReady({silent.fd[0]}, deadline, [&](std::size_t) {
            ++looks;
            return true;
        });
    }
    EXPECT_EQ(end, ReadyWaitEnd::kTimedOut);
    EXPECT_TRUE(deadline.Passed());
    EXPECT_GT(alarms, 0);
    EXPECT_EQ(looks, 0);
}

TEST(ReadyWait, SettlesEachDescriptorWhenItsPeerSaysReadyOrEnds) {
    Pipe starting;  // says something else first, then that it is ready
    Pipe ending;    // ends without a word
    starting.Write("xR");
    ending.CloseWriteEnd();
    std::vector<std::string> seen(2);
    const ReadyWaitEnd end =
        WaitForReady({starting.fd[0], ending.fd[0]}, Deadline::In(60000), [&](std::size_t i) {
            char byte = 0;
            const ssize_t n = ::read(i == 0 ? starting.fd[0] : ending.fd[0], &byte, 1);
            seen[i] += n == 1 ? std::string(1, byte) : "<end>";
            return n == 0 || byte == 'R';
        });
    EXPECT_EQ(end, ReadyWaitEnd::kAllSettled);
    EXPECT_EQ(seen[0], "xR");
    // Looked at once: an ended pipe stays readable, but it has settled.
    EXPECT_EQ(seen[1], "<end>");
}

TEST(ReadyWait, AByteThatCameByTheDeadlineCounts) {
    Pipe ready;
    ready.Write("R");
    bool settled = false;
    EXPECT_EQ(WaitForReady({ready.fd[0]}, Deadline::In(0),
                           [&](std::size_t) {
                               settled = true;
                               return true;
                           }),
              ReadyWaitEnd::kAllSettled);
    EXPECT_TRUE(settled);
}

}  // namespace
