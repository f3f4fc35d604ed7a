// The interrupt handlers remove every job file in flight, and only those,
// when they end the driver. Each case runs in a child process, which the
// signal ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "JobFileGuard.h"
#include "support/FileText.h"
#include "support/OtherProcess.h"
#include "support/PrivateEnvironment.h"

namespace {

using Strings = std::vector<std::string>;

// Runs body in a child and returns the signal that ended it, or -1.
template <typename Body>
int SignalThatEnds(Body body) {
    const int status = testsupport::RunInChild([&] {
        body();
        return 0;
    });
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

class JobFileGuardTest : public ::testing::Test {
protected:
    std::string AddFile(const std::string& name) {
        const std::string path = env.TempDir() + "/" + name;
        testsupport::WriteFile(path, "job");
        return path;
    }
    Strings Left() const { return testsupport::ListFolder(env.TempDir()); }

    testsupport::PrivateEnvironment env{"nvdriver-guard-"};
};

TEST_F(JobFileGuardTest, InterruptRemovesEveryFileInFlight) {
    const std::string a = AddFile("nva"), b = AddFile("nvb"), cPath = AddFile("nvc"), d = AddFile("nvd");
    // SIGINT and SIGTERM end the driver at the second signal (the first asks
    // the run to stop), SIGHUP at once; any second interrupt does.
    const struct {
        int first;
        int ending;  // 0: the first ends it
    } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.ending));
        for (const std::string& path : {a, b, cPath, d}) testsupport::WriteFile(path, "job");
        EXPECT_EQ(SignalThatEnds([&] {
                      InstallJobFileGuard();
                      GuardJobFile(a.c_str());
                      const int second = GuardJobFile(b.c_str());
                      GuardJobFile(cPath.c_str());
                      // Finished and given up: no longer the guard's.
                      ReleaseJobFile(second);
                      // The freed slot serves the next job.
                      GuardJobFile(d.c_str());
                      raise(c.first);
                      if (c.ending == 0) _exit(2);
                      // Only noted: every file is still there.
                      if (InterruptSignal() != c.first || Left().size() != 4) _exit(3);
                      raise(c.ending);
                      _exit(4);
                  }),
                  c.ending == 0 ? c.first : c.ending);
        EXPECT_EQ(Left(), Strings{"nvb"});
    }
}

TEST_F(JobFileGuardTest, AllSlotsTakenGivesNoneAndReleasingOneFreesIt) {
    EXPECT_EQ(SignalThatEnds([&] {
                  InstallJobFileGuard();
                  std::vector<int> slots;
                  for (int i = 0; i < kGuardedJobFiles; ++i)
                      slots.push_back(GuardJobFile(AddFile("nv" + std::to_string(i)).c_str()));
                  const std::string extra = AddFile("extra");
                  if (GuardJobFile(extra.c_str()) != -1) _exit(2);
                  ReleaseJobFile(-1);  // nothing
                  ReleaseJobFile(slots[5]);
                  if (GuardJobFile(extra.c_str()) != slots[5]) _exit(3);
                  raise(SIGHUP);
              }),
              SIGHUP);
    EXPECT_EQ(Left(), Strings{"nv5"});
}

}  // namespace
