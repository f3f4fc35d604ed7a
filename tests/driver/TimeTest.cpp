// The -to value and the time text of the start and finish lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <string>

#include "TimeOut.h"
#include "TimeText.h"

namespace {

// Checks a time-out's way from option text to wait length, and the text form of a moment.
// ParseTimeOut yields a signed 32-bit number, 0 when no digits lead, and ExecuteWait turns it into
// the unsigned wait. TimeText gets a buffer from its caller and returns the text, or a fixed
// phrase for a time it cannot show.
TEST(TimeOut, ReadLikeAtoiAndClampedTo32Bits) {
    struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"5000", 5000},
        {"  42ms", 42},
        {"+7", 7},
        {"-250", -250},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeOut(c.text), c.value) << '"' << c.text << '"';
}

TEST(TimeOut, NegativeAndAsyncMarkerBecomeTheLongestSynchronousWait) {
    // One below 0xFFFFFFFF, which is what a plain cast of -1 to unsigned would give.
    const uint32_t longest = 0xFFFFFFFEu;
    EXPECT_EQ(ExecuteWait(0), 0u);
    EXPECT_EQ(ExecuteWait(60000), 60000u);
    EXPECT_EQ(ExecuteWait(INT32_MAX), static_cast<uint32_t>(INT32_MAX));
    // "-1" and "4294967295" as a 32-bit signed value: all bits set.
    EXPECT_EQ(ExecuteWait(ParseTimeOut("-1")), longest);
    EXPECT_EQ(ExecuteWait(-250), longest);
    EXPECT_EQ(ExecuteWait(INT32_MIN), longest);
}

TEST(TimeText, CtimeFormWithoutNewline) {
    char stamp[64];
    std::string text = TimeText(std::time(nullptr), stamp);
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [0-3][0-9] \d\d:\d\d:\d\d \d{4})")))
        << text;
}

TEST(TimeText, DayOfTheMonthHasTwoDigits) {
    // setenv may invalidate what getenv returned, so the value is copied first; later the pointer
    // is only tested for null.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    char stamp[64];
    // Both times are 09:05 UTC, ten days apart; ctime itself would pad the 8 with a space.
    EXPECT_STREQ(TimeText(978944700, stamp), "Mon Jan 08 09:05:00 2001");
    EXPECT_STREQ(TimeText(979808700, stamp), "Thu Jan 18 09:05:00 2001");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(TimeText, UnknownWhenTheTimeHasNoText) {
    char stamp[64];
    // std::time returns -1 on failure, so it must not appear as the second before 1970.
    EXPECT_STREQ(TimeText(static_cast<std::time_t>(-1), stamp), "unknown time");
    EXPECT_STREQ(TimeText(std::numeric_limits<std::time_t>::max(), stamp), "unknown time");
}

}  // namespace
