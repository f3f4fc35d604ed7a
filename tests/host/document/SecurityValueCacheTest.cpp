// The kept security values: used again only for exactly the same request,
// wiped when another request comes, after the idle time and on demand; and,
// seen from the files, shared by files secured alike but never for a random
// owner password.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "DocumentTestSupport.h"
#include "FixtureFactory.h"
#include "PdfDocument.h"
#include "SecurityValueCache.h"

using testsupport::FixtureFolder;
using testsupport::Tool;
using host::PdfDocument;
using host::SecurityValueCache;
using host::PasswordHashes;

namespace {

using Clock = SecurityValueCache::Clock;
// The tests with times add seconds to a fixed start and pass the result in, so none of them waits
// for the idle time to go by.
constexpr auto kIdle = std::chrono::seconds(30);

// Counts derivations and makes values that tell them apart.
struct Deriver {
    int calls = 0;
    PasswordHashes operator()() {
        // Counted before the values are made, so the first derivation gives a key of 32 times 'b'
        // and "o1", the second 32 times 'c' and "o2".
        ++calls;
        PasswordHashes v;
        v.userKey = std::string(32, static_cast<char>('a' + calls));
        v.o = "o" + std::to_string(calls);
        return v;
    }
};

struct RequestCase {
    const char* label;
    std::string user;
    std::string owner;
    bool reused;
};

class DocumentSecurityCacheRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DocumentSecurityCacheRequestTest, ReusesOnlyTheExactRequest) {
    const RequestCase& c = GetParam();
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    const Clock::time_point t0 = Clock::now();
    // The lambda refers to the deriver, so the calls are counted in this object and not in a copy
    // of it.
    auto derive = [&] { return deriver(); };
    // Copied into a string, because Lookup returns a reference to the kept values and the next
    // request may replace them.
    const std::string firstKey = cache.Lookup("user", "owner", derive, t0).userKey;

    // One second later is far below the idle time, so only the passwords decide whether the values
    // are used again.
    const PasswordHashes& second = cache.Lookup(c.user, c.owner, derive, t0 + std::chrono::seconds(1));
    EXPECT_EQ(deriver.calls, c.reused ? 1 : 2);
    EXPECT_EQ(second.userKey == firstKey, c.reused);
    EXPECT_TRUE(cache.Holds());
}

// Besides plain differences, these catch comparisons that are too loose: one that ignores case,
// one that stops at the shorter text ("user" and "user "), and one that looks at both passwords
// without regard to their order.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSecurityCacheRequestTest,
    ::testing::Values(RequestCase{"Identical", "user", "owner", true},
                      RequestCase{"OtherUser", "User", "owner", false},
                      RequestCase{"EmptyUser", "", "owner", false},
                      RequestCase{"UserWithMore", "user ", "owner", false},
                      RequestCase{"OtherOwner", "user", "owner2", false},
                      RequestCase{"PasswordsSwapped", "owner", "user", false}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(DocumentSecurityCacheTest, AnotherRequestReplacesTheKeptOne) {
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    auto derive = [&] { return deriver(); };
    cache.Lookup("u", "o", derive);
    cache.Lookup("u", "other", derive);
    // The first request again, but only one is kept at a time and the second has taken its place,
    // so this is a third derivation.
    cache.Lookup("u", "o", derive);
    EXPECT_EQ(deriver.calls, 3);
}

TEST(DocumentSecurityCacheTest, IsWipedAfterTheIdleTimeCountedFromTheLastUse) {
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    auto derive = [&] { return deriver(); };
    const Clock::time_point t0 = Clock::now();
    // An empty cache has no deadline, so there is nothing to wait for.
    EXPECT_FALSE(cache.WipeDeadline().has_value());

    cache.Lookup("u", "o", derive, t0);
    cache.Lookup("u", "o", derive, t0 + std::chrono::seconds(20));  // a use moves the deadline
    ASSERT_TRUE(cache.WipeDeadline().has_value());
    // Counted from the second lookup: 20 seconds plus 30 makes t0 + 50. Counted from the first it
    // would be t0 + 30.
    EXPECT_EQ(*cache.WipeDeadline(), t0 + std::chrono::seconds(20) + kIdle);

    cache.WipeIfIdle(t0 + std::chrono::seconds(49));
    EXPECT_TRUE(cache.Holds());
    // The deadline itself already counts as idle: 49 seconds keeps the values, 50 wipes them.
    cache.WipeIfIdle(t0 + std::chrono::seconds(50));
    EXPECT_FALSE(cache.Holds());
    EXPECT_FALSE(cache.WipeDeadline().has_value());

    cache.Lookup("u", "o", derive, t0 + std::chrono::seconds(51));
    EXPECT_EQ(deriver.calls, 2);
}

TEST(DocumentSecurityCacheTest, AnIdleRequestIsDerivedAgainEvenWithoutAWipeInBetween) {
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    auto derive = [&] { return deriver(); };
    const Clock::time_point t0 = Clock::now();
    cache.Lookup("u", "o", derive, t0);
    // Exactly 30 seconds later, with no WipeIfIdle before it. Lookup has to check the age itself,
    // so a late wipe can't make old values live longer.
    cache.Lookup("u", "o", derive, t0 + kIdle);
    EXPECT_EQ(deriver.calls, 2);
}

TEST(DocumentSecurityCacheTest, WipeForgetsTheValues) {
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    auto derive = [&] { return deriver(); };
    // The reference is held across the wipe to look at the kept values themselves: they must be
    // emptied, not just marked as gone.
    const PasswordHashes& kept = cache.Lookup("u", "o", derive);
    cache.Wipe();
    EXPECT_FALSE(cache.Holds());
    EXPECT_TRUE(kept.userKey.empty());
    EXPECT_TRUE(kept.o.empty());
    cache.Lookup("u", "o", derive);
    EXPECT_EQ(deriver.calls, 2);
}

TEST(DocumentSecurityCacheTest, AFailedDerivationKeepsNothing) {
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    // The error passes through Lookup to the caller. The cache must not count as filled
    // afterwards, or the next lookup would return values that were never derived.
    EXPECT_THROW(cache.Lookup("u", "o", []() -> PasswordHashes { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_FALSE(cache.Holds());
    cache.Lookup("u", "o", [&] { return deriver(); });
    EXPECT_EQ(deriver.calls, 1);
}

TEST(DocumentSecurityCacheTest, ARandomOwnerPasswordIsNeverKept) {
    SecurityValueCache cache(kIdle);
    Deriver deriver;
    // An empty owner password stands for a random one, which must differ for each file, so the
    // request is a caller's mistake. It is refused before anything is derived, hence zero calls.
    EXPECT_THROW(cache.Lookup("u", "", [&] { return deriver(); }), std::logic_error);
    EXPECT_EQ(deriver.calls, 0);
    EXPECT_FALSE(cache.Holds());
}

// The encryption dictionary of a secured file as qpdf shows it.
std::string EncryptDictionary(const std::string& path, const std::string& password) {
    const std::string trailer = Tool({"qpdf", "--show-object=trailer", "--password=" + password, path}).out;
    // The trailer names the dictionary by its object number. The search text is nine characters
    // long, so "/Encrypt 12 0 R" gives "12", which is then shown by a second qpdf call. A file
    // without encryption gives an empty string.
    const size_t at = trailer.find("/Encrypt ");
    if (at == std::string::npos) return std::string();
    const std::string object = trailer.substr(at + 9, trailer.find(' ', at + 9) - at - 9);
    return Tool({"qpdf", "--show-object=" + object, "--password=" + password, path}).out;
}

std::string Value(const std::string& dictionary, const std::string& key) {
    // The space after the key keeps "/O" from matching "/OE", and "/U" from matching "/UE". The
    // value runs to the next space, so "/O <aa> /OE <bb>" gives "<aa>" for "/O". This works only
    // for values without a space in them.
    const size_t at = dictionary.find(key + " ");
    if (at == std::string::npos) return std::string();
    return dictionary.substr(at + key.size() + 1, dictionary.find(' ', at + key.size() + 1) - at - key.size() - 1);
}

void Secure(const std::string& path, const std::string& user, const std::string& owner, uint32_t permissions) {
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(user, owner, permissions);
    document->Save(path, false);
}

// The file key as qpdf recovers it with the password.
std::string FileKey(const std::string& path, const std::string& password) {
    const std::string shown =
        Tool({"qpdf", "--show-encryption", "--show-encryption-key", "--password=" + password, path}).out;
    const std::string label = "Encryption key = ";
    const size_t at = shown.find(label);
    if (at == std::string::npos) return std::string();
    // The key runs from the end of the label to the end of its line.
    return shown.substr(at + label.size(), shown.find('\n', at) - at - label.size());
}

TEST(DocumentSecurityCacheTest, FilesSecuredAlikeShareTheirHashesButEachHasItsOwnKey) {
    FixtureFolder folder;
    // The shared cache outlives a single test, so it is emptied first and the files below start
    // from a known state.
    SecurityValueCache::Shared().Wipe();
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(folder / ("file" + std::to_string(i) + ".pdf"));
        fixtures::WriteTextPdf(paths.back(), 1, "file " + std::to_string(i));
    }
    // Files 0 and 1 are secured exactly alike, file 2 differs only in its permission word, and
    // files 3 and 4 leave the owner password to chance.
    Secure(paths[0], "same-user", "same-owner", 0xFFFFF0C0u);
    Secure(paths[1], "same-user", "same-owner", 0xFFFFF0C0u);
    Secure(paths[2], "same-user", "same-owner", 0xFFFFF0C4u);
    Secure(paths[3], "same-user", "", 0xFFFFF0C0u);
    Secure(paths[4], "same-user", "", 0xFFFFF0C0u);

    std::vector<std::map<std::string, std::string>> values;
    for (const auto& path : paths) {
        const std::string dictionary = EncryptDictionary(path, "same-user");
        std::map<std::string, std::string> v;
        for (const char* key : {"/O", "/U", "/OE", "/UE", "/Perms"}) {
            v[key] = Value(dictionary, key);
            EXPECT_FALSE(v[key].empty()) << key << " in " << dictionary;
        }
        v["key"] = FileKey(path, "same-user");
        // 64 hexadecimal digits are 32 bytes, the 256 bits of an AES-256 key.
        EXPECT_EQ(v["key"].size(), 64u) << path;
        values.push_back(v);
        EXPECT_EQ(Tool({"qpdf", "--check", "--password=same-user", path}).status, 0) << path;
        const std::string text = Tool({"pdftotext", "-upw", "same-user", path, "-"}).out;
        // The entry was added just above, so size minus one is this file's index: the first file
        // makes the size 1 and must contain "of file 0".
        EXPECT_NE(text.find("of file " + std::to_string(values.size() - 1)), std::string::npos) << path;
    }
    // The slow hashes are shared by the same passwords, whatever the word.
    for (int i : {1, 2}) {
        // These values hold random salts, so two files agree in them only if the kept hashes were
        // used again.
        EXPECT_EQ(values[i]["/O"], values[0]["/O"]);
        EXPECT_EQ(values[i]["/U"], values[0]["/U"]);
    }
    // No two files share a key, nor anything that carries it.
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = i + 1; j < values.size(); ++j)
            for (const char* key : {"key", "/OE", "/UE", "/Perms"})
                EXPECT_NE(values[i][key], values[j][key]) << key << " of files " << i << " and " << j;
    // A random owner password each.
    EXPECT_NE(values[3]["/O"], values[4]["/O"]);
    for (const auto& path : {paths[0], paths[1], paths[2]}) {
        const auto owner = Tool({"qpdf", "--show-encryption", "--password=same-owner", path});
        EXPECT_NE(owner.out.find("Supplied password is owner password"), std::string::npos) << owner.out;
    }
    unsigned word = 0;
    ASSERT_TRUE(testsupport::ReadPermissionWord(paths[2], "same-user", word));
    // File 2 shares the hashes of the first two files but must still carry its own word.
    EXPECT_EQ(word, 0xFFFFF0C4u);
}

}  // namespace
