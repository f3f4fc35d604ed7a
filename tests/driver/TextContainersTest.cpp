// TextBuffer's storage sizes and copies, TextList's order and iteration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextBuffer.h"
#include "TextList.h"

namespace {

// Pins how a text buffer sizes, releases and copies its storage, and how a linked list of such
// buffers orders, walks and cleans up its items. The buffer grows in two ways: Assign takes just
// the room the text needs, while Reserve on existing storage rounds up to hundreds. The tests
// build their own objects; only the cleanup test shares state, through a vector at namespace
// scope.
TEST(TextBuffer, AssignKeepsExactlyWhatItNeeds) {
    struct {
        std::string text;
        // Room includes the terminator, with a floor of 10: nine characters fit in 10, ten need
        // 11, and 150 need 151, not 200.
        int32_t capacity;
    } cases[] = {{"abc", 10}, {"123456789", 10}, {"1234567890", 11}, {std::string(150, 'x'), 151}};
    for (const auto& c : cases) {
        TextBuffer buffer;
        buffer.Assign(c.text.c_str(), -1);
        EXPECT_EQ(buffer.Length(), static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(buffer.Capacity(), c.capacity);
        EXPECT_EQ(std::string(buffer.Data()), c.text);
    }
}

TEST(TextBuffer, AssignTakesOnlyTheGivenLength) {
    TextBuffer buffer;
    buffer.Assign("abcdef", 2);
    EXPECT_STREQ(buffer.Data(), "ab");
    EXPECT_EQ(buffer.Length(), 2);
}

TEST(TextBuffer, EmptyTextHoldsNoStorage) {
    TextBuffer buffer;
    buffer.Assign("abc", -1);
    buffer.Assign("", -1);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.Capacity(), 0);
    EXPECT_STREQ(buffer.Text(), "");

    // Text is stored again first, so that the null call has storage to give up.
    buffer.Assign("abc", -1);
    buffer.Assign(nullptr, 0);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Length(), 0);
}

TEST(TextBuffer, ReserveGrowsInStepsAndKeepsTheText) {
    TextBuffer buffer;
    buffer.Assign("abc", -1);
    ASSERT_EQ(buffer.Capacity(), 10);
    ASSERT_TRUE(buffer.Reserve(150));
    EXPECT_EQ(buffer.Capacity(), 200);
    EXPECT_STREQ(buffer.Data(), "abc");
    EXPECT_EQ(buffer.Length(), 3);

    // Requests within the capacity must not reallocate, so a pointer from Data() stays valid.
    const char* before = buffer.Data();
    ASSERT_TRUE(buffer.Reserve(200));
    ASSERT_TRUE(buffer.Reserve(5));
    EXPECT_EQ(buffer.Capacity(), 200);
    EXPECT_EQ(buffer.Data(), before);
}

// Without earlier storage the request is taken as it stands, except for the floor of 10.
TEST(TextBuffer, FirstReserveIsNotRounded) {
    TextBuffer small;
    ASSERT_TRUE(small.Reserve(3));
    EXPECT_EQ(small.Capacity(), 10);
    TextBuffer large;
    ASSERT_TRUE(large.Reserve(123));
    EXPECT_EQ(large.Capacity(), 123);
}

TEST(TextBuffer, RoundUp) {
    TextBuffer buffer;
    EXPECT_EQ(buffer.RoundUp(1), 100);
    EXPECT_EQ(buffer.RoundUp(100), 100);
    EXPECT_EQ(buffer.RoundUp(101), 200);
}

TEST(TextBuffer, CopiesAreIndependentAndSelfAssignmentKeepsTheText) {
    TextBuffer original;
    original.Assign("password", -1);
    TextBuffer copy;
    copy = original;
    original.Assign("changed", -1);
    EXPECT_STREQ(copy.Data(), "password");

    TextBuffer& same = copy;
    copy = same;
    EXPECT_STREQ(copy.Data(), "password");
    EXPECT_EQ(copy.Length(), 8);

    TextBuffer constructed(copy);
    EXPECT_STREQ(constructed.Data(), "password");
}

// Reads through Text(), which gives "" for an empty buffer where Data() gives null; a std::string
// must not be built from null.
std::vector<std::string> Items(const TextList& list) {
    std::vector<std::string> items;
    for (TextList::Iterator it = list.Begin(); it != list.End(); ++it) items.push_back(it->Text());
    return items;
}

TEST(TextList, IteratesInAppendOrderAndLinksBothWays) {
    TextList list;
    list.Append("a");
    list.Append("b");
    list.Append("c");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.Count(), 3);

    TextList::Iterator first = list.Begin();
    TextList::Iterator second = first;
    TextList::Iterator before = second++;
    EXPECT_EQ(before, first);
    EXPECT_EQ(second.Node()->prev, first.Node());
    EXPECT_EQ(first.Node()->prev, nullptr);
}

TEST(TextList, EmptyListHasNoSteps) {
    TextList list;
    EXPECT_EQ(list.Begin(), list.End());
    TextList::Iterator end = list.End();
    ++end;
    EXPECT_EQ(end, list.End());
}

TEST(TextList, AppendCopiesTheText) {
    TextList list;
    std::string path = "/data/a.pdf";
    list.Append(path.c_str());
    // A list that kept the pointer would now show /Xata/a.pdf.
    path[1] = 'X';
    EXPECT_EQ(Items(list), (std::vector<std::string>{"/data/a.pdf"}));
}

std::vector<std::string> cleaned;
void RecordCleanup(TextBuffer* item) { cleaned.push_back(item->Text()); }

TEST(TextList, ClearCallsTheCleanupForEveryItemInOrder) {
    // The vector outlives the test, so entries from a repeat in the same process must go.
    cleaned.clear();
    {
        // The list's destructor runs at the end of this block, before the expectation reads the
        // vector.
        TextList list;
        list.SetItemCleanup(RecordCleanup);
        list.Append("x");
        list.Append("y");
    }
    EXPECT_EQ(cleaned, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
