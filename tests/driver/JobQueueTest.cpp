// The order of a run with several jobs: list order of starts and of the log,
// one name of a file in flight at a time, nothing new after a job that ends
// the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "JobQueue.h"
#include "support/FileText.h"
#include "support/PrivateEnvironment.h"

namespace {

using Strings = std::vector<std::string>;

// The first two fields are fixed, so entries given the same number are the same file and different
// numbers are different files.
EntryIdentity File(DWORD inode) { return FileIdentity{1, 0, inode}; }

TEST(JobQueue, LogKeepsListOrderWhateverOrderJobsEndIn) {
    JobQueue queue({File(1), File(2), File(3)});
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), 2);
    EXPECT_EQ(queue.Start(), -1);
    EXPECT_EQ(queue.InFlight(), 3);

    // Entry 2 ends first, but its lines are held back while entries 0 and 1 are still unlogged.
    queue.Finish(2, {"c", "Error: c"}, false);
    EXPECT_EQ(queue.TakeLogLines(), Strings{});
    queue.Finish(0, {"a"}, false);
    EXPECT_EQ(queue.TakeLogLines(), Strings{"a"});
    EXPECT_FALSE(queue.Done());
    queue.Finish(1, {"b", "Error: b"}, false);
    // Entry 1 closes the gap, so the lines held for entry 2 come out behind its own, and the next
    // call finds nothing: lines are handed over once.
    EXPECT_EQ(queue.TakeLogLines(), (Strings{"b", "Error: b", "c", "Error: c"}));
    EXPECT_EQ(queue.TakeLogLines(), Strings{});
    EXPECT_TRUE(queue.Done());
    EXPECT_FALSE(queue.Ending());
}

TEST(JobQueue, SecondNameOfAFileInFlightWaitsForIt) {
    // b is a link to a; d to c, which is finished by the time d comes up.
    JobQueue queue({File(1), File(1), File(2), File(2)});
    EXPECT_EQ(queue.Start(), 0);
    // Entry 1 is the file entry 0 has in flight. Entry 2 is free but may not overtake it, so -1
    // here means nothing can start yet, not that the list is used up.
    EXPECT_EQ(queue.Start(), -1);
    EXPECT_EQ(queue.Start(), -1);
    queue.Finish(0, {"a"}, false);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), 2);
    EXPECT_EQ(queue.Start(), -1);
    queue.Finish(2, {"c"}, false);
    // Entry 1 is still in flight, yet entry 3 starts: it waits only for entry 2, which is the same
    // file.
    EXPECT_EQ(queue.Start(), 3);
    queue.Finish(3, {"d"}, false);
    queue.Finish(1, {"b"}, false);
    EXPECT_EQ(queue.TakeLogLines(), (Strings{"a", "b", "c", "d"}));
    EXPECT_TRUE(queue.Done());
}

TEST(JobQueue, FilesThatCouldNotBeLookedAtNeverWaitForEachOther) {
    // The third entry has an inode of 0, so a missing identity must not be taken for an all-zero
    // one either.
    JobQueue queue({std::nullopt, std::nullopt, File(0)});
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), 2);
}

TEST(JobQueue, JobThatEndsTheRunStopsNewStartsButThoseInFlightAreLogged) {
    JobQueue queue({File(1), File(2), File(3), File(4)});
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), 2);
    // The true flag makes this job end the run: entry 3 must never start, while entries 0 and 2
    // still have to finish and be logged.
    queue.Finish(1, {"b", "system error: no space"}, true);
    EXPECT_TRUE(queue.Ending());
    EXPECT_EQ(queue.Start(), -1);
    EXPECT_FALSE(queue.Done());
    queue.Finish(2, {"c"}, false);
    EXPECT_FALSE(queue.Done());
    queue.Finish(0, {"a"}, false);
    EXPECT_TRUE(queue.Done());
    EXPECT_EQ(queue.Start(), -1);
    EXPECT_EQ(queue.TakeLogLines(), (Strings{"a", "b", "system error: no space", "c"}));
}

TEST(JobQueue, FinishOfAnEntryNotInFlightChangesNothing) {
    JobQueue queue({File(1), File(2)});
    EXPECT_EQ(queue.Start(), 0);
    // The ignored calls pass true, so that one wrongly accepted would show in Ending().
    queue.Finish(1, {"b"}, true);   // not started
    queue.Finish(-1, {"x"}, true);  // no such entry
    queue.Finish(0, {"a"}, false);
    queue.Finish(0, {"again"}, true);
    EXPECT_FALSE(queue.Ending());
    EXPECT_EQ(queue.InFlight(), 0);
    EXPECT_EQ(queue.TakeLogLines(), Strings{"a"});
    // The early Finish did not use entry 1 up: it can still start.
    EXPECT_EQ(queue.Start(), 1);
}

TEST(JobQueue, IdentityFollowsLinksToTheFile) {
    testsupport::PrivateEnvironment env{"nvdriver-identity-"};
    const std::string a = env.TempDir() + "/a.pdf", b = env.TempDir() + "/b.pdf";
    const std::string hard = env.TempDir() + "/hard.pdf", soft = env.TempDir() + "/soft.pdf";
    testsupport::WriteFile(a, "%PDF-1.4\n");
    testsupport::WriteFile(b, "%PDF-1.4\n");
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);

    const EntryIdentity ofA = IdentityOf(a.c_str());
    ASSERT_TRUE(ofA);
    for (const std::string& name : {hard, soft}) {
        const EntryIdentity other = IdentityOf(name.c_str());
        ASSERT_TRUE(other) << name;
        EXPECT_TRUE(SameFile(*other, *ofA)) << name;
    }
    // b holds the same bytes as a, so a match would mean that content, not the file itself, was
    // compared.
    const EntryIdentity ofB = IdentityOf(b.c_str());
    ASSERT_TRUE(ofB);
    EXPECT_FALSE(SameFile(*ofB, *ofA));
    EXPECT_FALSE(IdentityOf((env.TempDir() + "/missing.pdf").c_str()));

    // Through the queue: the link waits for the file.
    JobQueue queue({ofA, IdentityOf(b.c_str()), IdentityOf(hard.c_str())});
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), -1);
}

}  // namespace
