// The host's error texts: fixed ones, texts registered for good, and the
// texts of single failures, of which only the most recent are kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorRegistry.h"
#include "SdkErrors.h"

namespace {

std::string FailureText(int i) { return "cannot open /data/file-" + std::to_string(i) + ".pdf: not a PDF file"; }

TEST(ErrorRegistry, TheSameTextKeepsItsCode) {
    host::ErrorRegistry registry;
    const ASErrorCode code = registry.RegisterTransient(FailureText(1));
    EXPECT_EQ(registry.RegisterTransient(FailureText(1)), code);
    EXPECT_EQ(registry.Text(code), FailureText(1));
    EXPECT_EQ(registry.Text(ErrBadParm), "Bad parameter");
}

TEST(ErrorRegistry, OnlyTheMostRecentFailureTextsAreKept) {
    host::ErrorRegistry registry;
    const ASErrorCode kept = registry.Register("a plug-in's own text");
    std::vector<ASErrorCode> codes;
    const int count = static_cast<int>(host::ErrorRegistry::kTransientKept) + 10;
    for (int i = 0; i < count; ++i) codes.push_back(registry.RegisterTransient(FailureText(i)));

    // The oldest ten are gone; every later one still has its text.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(registry.Text(codes[i]), "Unknown error (code " + std::to_string(codes[i]) + ")");
    for (int i = 10; i < count; ++i) EXPECT_EQ(registry.Text(codes[i]), FailureText(i));
    // Texts registered for good, and the fixed ones, are never dropped.
    EXPECT_EQ(registry.Text(kept), "a plug-in's own text");
    EXPECT_EQ(registry.Text(ErrNeedPassword), "The document is protected by a password");
    // A dropped text that comes again gets a new code, not an old one reused.
    const ASErrorCode again = registry.RegisterTransient(FailureText(0));
    EXPECT_NE(again, codes[0]);
    EXPECT_EQ(registry.Text(again), FailureText(0));
}

TEST(ErrorRegistry, ATextRegisteredForGoodIsNoLongerDropped) {
    host::ErrorRegistry registry;
    const ASErrorCode code = registry.RegisterTransient("shared text");
    EXPECT_EQ(registry.Register("shared text"), code);
    for (size_t i = 0; i < host::ErrorRegistry::kTransientKept + 1; ++i)
        registry.RegisterTransient(FailureText(static_cast<int>(i)));
    EXPECT_EQ(registry.Text(code), "shared text");
}

}  // namespace
