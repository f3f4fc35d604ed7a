// The order of a run with several jobs: list order of starts and of the log,
// one name of a file in flight at a time, nothing new after a job that ends
// the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "JobQueue.h"
#include "StartOrder.h"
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

// Entries started out of list order (the largest first): the log keeps list
// order, and a job that ends the run before the entries ahead of it in the
// list have started still has its lines, and those of every job that
// finished, logged; the entries never started are not.
TEST(JobQueue, AStartOrderChangesWhatStartsNotWhatTheLogSays) {
    JobQueue queue({File(1), File(2), File(3), File(4), File(5)}, {3, 0, 1, 2, 4});
    EXPECT_EQ(queue.Start(), 3);
    EXPECT_EQ(queue.Start(), 0);
    queue.Finish(3, {"d"}, false);
    EXPECT_EQ(queue.TakeLogLines(), Strings{});
    queue.Finish(0, {"a"}, false);
    EXPECT_EQ(queue.TakeLogLines(), Strings{"a"});
    EXPECT_EQ(queue.Start(), 1);
    queue.Finish(1, {"b", "system error: no space"}, true);
    EXPECT_EQ(queue.Start(), -1);
    EXPECT_TRUE(queue.Done());
    EXPECT_EQ(queue.TakeLogLines(), (Strings{"b", "system error: no space", "d"}));
}

// A run left with one server writes each file's lines as they come: the
// entries not started yet go back to list order.
TEST(JobQueue, ListOrderAgainForWhatHasNotStarted) {
    JobQueue queue({File(1), File(2), File(3), File(4)}, {3, 1, 0, 2});
    EXPECT_EQ(queue.Start(), 3);
    queue.UseListOrder();
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), 2);
    EXPECT_EQ(queue.Start(), -1);
}

TEST(JobQueue, ASecondNameWaitsForItsFileStartedOutOfListOrder) {
    JobQueue queue({File(1), File(2), File(1)}, {2, 0, 1});
    EXPECT_EQ(queue.Start(), 2);
    EXPECT_EQ(queue.Start(), -1);  // entry 0 is the file in flight
    queue.Finish(2, {"c"}, false);
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
}

struct OrderCase {
    const char* name;
    std::vector<unsigned long long> sizes;
    std::vector<std::string_view> folders;
    int jobs;
    std::vector<int> order;
};

constexpr unsigned long long kSmall = 40 * 1024, kLarge = kLargeFileBytes;

const OrderCase kOrderCases[] = {
    {"OneJobKeepsListOrder", {kSmall, 3 * kLarge, kSmall, kSmall}, {"a", "a", "b", "b"}, 1, {0, 1, 2, 3}},
    {"SmallFilesOfOneFolderKeepListOrder", {kSmall, kLarge - 1, 2 * kSmall, kSmall}, {"a", "a", "a", "a"}, 4,
     {0, 1, 2, 3}},
    {"LargeFilesFirstLargestFirst", {kSmall, kLarge, kSmall, 5 * kLarge}, {"a", "a", "a", "a"}, 4, {3, 1, 0, 2}},
    {"OneLargeFileForEachJob", {2 * kLarge, kSmall, 3 * kLarge, 4 * kLarge}, {"a", "a", "a", "a"}, 2, {3, 2, 0, 1}},
    {"EqualSizesKeepListOrder", {kSmall, 2 * kLarge, 2 * kLarge, 2 * kLarge}, {"a", "a", "a", "a"}, 2,
     {1, 2, 0, 3}},
    {"FoldersInTurn", {kSmall, kSmall, kSmall, kSmall, kSmall, kSmall}, {"a", "a", "a", "b", "b", "c"}, 2,
     {0, 3, 5, 1, 4, 2}},
    {"LargeFirstThenFoldersInTurn", {kSmall, kSmall, 2 * kLarge, kSmall}, {"a", "a", "b", "b"}, 2, {2, 0, 3, 1}},
    {"NoFiles", {}, {}, 8, {}},
};

class StartOrderOf : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StartOrderOf, LiftsTheLargestFilesAndTakesFoldersInTurn) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(StartOrder(c.sizes, c.folders, c.jobs), c.order);
}

// The spread reaches no further than a stretch of the list: a file of a
// folder that comes later starts after the whole stretch before it.
TEST(StartOrder, SpreadsFoldersWithinAStretchOfTheListOnly) {
    const size_t count = kSpreadEntries + 2;
    std::vector<unsigned long long> sizes(count, kSmall);
    std::vector<std::string_view> folders(kSpreadEntries, "a");
    folders.insert(folders.end(), {"a", "b"});
    std::vector<int> expected(count);
    for (size_t i = 0; i < count; ++i) expected[i] = static_cast<int>(i);
    EXPECT_EQ(StartOrder(sizes, folders, 4), expected);
}

TEST(StartOrder, FolderOfAPathIsUpToItsLastSeparator) {
    EXPECT_EQ(FolderOf("/tree/sub/a.pdf"), "/tree/sub");
    EXPECT_EQ(FolderOf("C:\\tree\\a.pdf"), "C:\\tree");
    EXPECT_EQ(FolderOf("a.pdf"), "");
}

INSTANTIATE_TEST_SUITE_P(Runs, StartOrderOf, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& param) { return param.param.name; });

TEST(JobQueue, IdentityFollowsLinksToTheFile) {
    testsupport::PrivateEnvironment env{"nvdriver-identity-"};
    const std::string a = env.TempDir() + "/a.pdf", b = env.TempDir() + "/b.pdf";
    const std::string hard = env.TempDir() + "/hard.pdf", soft = env.TempDir() + "/soft.pdf";
    testsupport::WriteFile(a, "%PDF-1.4\n");
    testsupport::WriteFile(b, "%PDF-1.4\n%%EOF\n");
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);

    unsigned long long size = 0;
    const EntryIdentity ofA = IdentityOf(a.c_str(), size);
    ASSERT_TRUE(ofA);
    EXPECT_EQ(size, 9u);
    for (const std::string& name : {hard, soft}) {
        const EntryIdentity other = IdentityOf(name.c_str(), size);
        ASSERT_TRUE(other) << name;
        EXPECT_TRUE(SameFile(*other, *ofA)) << name;
        EXPECT_EQ(size, 9u) << name;  // the file's, not the link's
    }
    const EntryIdentity ofB = IdentityOf(b.c_str(), size);
    ASSERT_TRUE(ofB);
    EXPECT_EQ(size, 15u);
    EXPECT_FALSE(SameFile(*ofB, *ofA));
    EXPECT_FALSE(IdentityOf((env.TempDir() + "/missing.pdf").c_str(), size));
    EXPECT_EQ(size, 0u);

    // Through the queue: the link waits for the file.
    JobQueue queue({ofA, ofB, IdentityOf(hard.c_str(), size)});
    EXPECT_EQ(queue.Start(), 0);
    EXPECT_EQ(queue.Start(), 1);
    EXPECT_EQ(queue.Start(), -1);
}

}  // namespace
