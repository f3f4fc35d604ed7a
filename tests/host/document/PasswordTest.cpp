// Passwords of the AES-256 handler: prepared as readers prepare what their
// user types (UTF-8, SASLprep, the first 127 bytes), hashed as qpdf hashes
// them, and opening the saved file in qpdf, Poppler and MuPDF.
#include <gtest/gtest.h>

#include <poppler-document.h>
#include <qpdf/QPDF.hh>

#include <memory>

#include "Aes256Keys.h"
#include "DocumentTestSupport.h"
#include "FixtureFactory.h"
#include "PasswordText.h"
#include "PdfDocument.h"

using testsupport::FixtureFolder;
using testsupport::Tool;
using host::PdfDocument;

namespace {

std::string Repeat(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

struct PreparedCase {
    const char* label;
    std::string typed;
    std::string prepared;
};

class DocumentPasswordPreparationTest : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(DocumentPasswordPreparationTest, GivesTheBytesThatReadersHash) {
    EXPECT_EQ(host::PreparePassword(GetParam().typed), GetParam().prepared);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentPasswordPreparationTest,
    ::testing::Values(
        PreparedCase{"Empty", "", ""}, PreparedCase{"Ascii", "Secret 1", "Secret 1"},
        PreparedCase{"Utf8KeptAsItIs", "p\xC3\xA4sswort", "p\xC3\xA4sswort"},
        PreparedCase{"SoftHyphenMapsToNothing", "I\xC2\xADX", "IX"},
        PreparedCase{"NoBreakSpaceIsASpace", "a\xC2\xA0" "b", "a b"},
        PreparedCase{"CompatibilityFormsNormalised", "\xE2\x85\xA8", "IX"},  // ROMAN NUMERAL NINE
        PreparedCase{"NotUtf8IsWindows1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        PreparedCase{"ProhibitedCharacterKeepsTheText", "a\x07" "b", "a\x07" "b"},
        PreparedCase{"Exactly127", Repeat("a", 127), Repeat("a", 127)},
        PreparedCase{"LongAsciiCutTo127", Repeat("a", 255), Repeat("a", 127)},
        // 64 two-byte letters are 128 bytes: the cut falls inside the last.
        PreparedCase{"CutInsideACharacter", Repeat("\xC3\xA9", 64), Repeat("\xC3\xA9", 63) + "\xC3"},
        PreparedCase{"CutAfterPreparation", Repeat("\xC2\xAD", 10) + Repeat("b", 130), Repeat("b", 127)}),
    [](const auto& param) { return std::string(param.param.label); });

// qpdf's own writer derives /U and /O; our hash of the same password with the
// salt that qpdf chose must give the same 32 bytes.
TEST(DocumentPasswordHashTest, AgreesWithQpdfsRevision6Values) {
    for (const auto& pair : {std::make_pair(std::string("user"), std::string("owner")),
                             std::make_pair(std::string(), std::string("o")),
                             std::make_pair(Repeat("\xC3\xA9", 50), Repeat("x", 127))}) {
        std::string key, o, u, oe, ue, perms;
        QPDF::compute_encryption_parameters_V5(pair.first.c_str(), pair.second.c_str(), 5, 6, 32, -4, true,
                                               std::string(16, 'i'), key, o, u, oe, ue, perms);
        ASSERT_EQ(u.size(), 48u);
        ASSERT_EQ(o.size(), 48u);
        EXPECT_EQ(host::HashPassword(pair.first, u.substr(32, 8), ""), u.substr(0, 32)) << pair.first;
        EXPECT_EQ(host::HashPassword(pair.second, o.substr(32, 8), u), o.substr(0, 32)) << pair.second;
    }
}

// Opens path with the password in three readers; "" when all three open it,
// else which did not.
std::string ReadersThatRefuse(const std::string& path, const std::string& password, bool owner) {
    std::string refused;
    const auto qpdf = Tool({"qpdf", "--show-encryption", "--password=" + password, path});
    const std::string said = owner ? "Supplied password is owner password" : "Supplied password is user password";
    if (qpdf.status != 0 || qpdf.out.find(said) == std::string::npos) refused += " qpdf";
    // Poppler's library, given at most the 127 bytes that count: its own hash
    // overruns a buffer with a longer password, and its command-line tools
    // keep only 32 bytes of one.
    const std::string cut = password.substr(0, host::kMaxPasswordBytes);
    std::unique_ptr<poppler::document> poppler(
        poppler::document::load_from_file(path, owner ? cut : std::string(), owner ? std::string() : cut));
    if (!poppler || poppler->is_locked() || poppler->pages() != 1) refused += " poppler";
    if (Tool({"mutool", "draw", "-p", password, "-F", "txt", "-o", "-", path}).out.find("Page 1") ==
        std::string::npos)
        refused += " mupdf";
    return refused;
}

struct ReaderCase {
    const char* label;
    std::string user;
    std::string owner;
};

class DocumentPasswordReadersTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DocumentPasswordReadersTest, EveryReaderOpensTheFileWithThePasswordTyped) {
    const ReaderCase& c = GetParam();
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(c.user, c.owner, 0xFFFFF0C0u);
    document->Save(path, false);

    EXPECT_EQ(ReadersThatRefuse(path, c.user, false), "") << "user password of " << c.user.size() << " bytes";
    if (!c.owner.empty()) {
        EXPECT_EQ(ReadersThatRefuse(path, c.owner, true), "") << "owner password of " << c.owner.size() << " bytes";
    }
    if (!c.user.empty() && c.user.size() < host::kMaxPasswordBytes) {
        EXPECT_NE(ReadersThatRefuse(path, c.user + "x", false), "");
    }
    // What counts is the first 127 bytes: a reader given only those opens it.
    if (c.user.size() > host::kMaxPasswordBytes) {
        EXPECT_EQ(ReadersThatRefuse(path, c.user.substr(0, host::kMaxPasswordBytes), false), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DocumentPasswordReadersTest,
    ::testing::Values(ReaderCase{"Empty", "", ""}, ReaderCase{"One", "u", "o"},
                      ReaderCase{"Length127", Repeat("u", 127), Repeat("o", 127)},
                      ReaderCase{"Length128", Repeat("u", 127) + "U", Repeat("o", 127) + "O"},
                      ReaderCase{"Length255", Repeat("u", 200) + Repeat("U", 55), Repeat("o", 255)},
                      ReaderCase{"OwnerOnlyLong", "", Repeat("o", 255)}),
    [](const auto& param) { return std::string(param.param.label); });

INSTANTIATE_TEST_SUITE_P(
    NonAscii, DocumentPasswordReadersTest,
    ::testing::Values(ReaderCase{"Latin", "p\xC3\xA4ssw\xC3\xB6rd", "\xC3\x9F" "esitzer"},
                      ReaderCase{"Chinese", "\xE5\xAF\x86\xE7\xA0\x81", "\xE4\xB8\xBB\xE4\xBA\xBA"},
                      ReaderCase{"EmojiAndGreek", "\xF0\x9F\x94\x92\xCE\xBA\xCE\xBB",
                                 "\xCE\xB9\xCE\xB4\xCE\xB9\xCE\xBF\xCE\xBA\xCF\x84\xCE\xAE\xCF\x84\xCE\xB7\xCF\x82"},
                      // 120 two-byte letters: 240 bytes, cut inside the 64th.
                      ReaderCase{"LongCutInsideALetter", Repeat("\xC3\xA9", 120), Repeat("\xC5\x93", 120)}),
    [](const auto& param) { return std::string(param.param.label); });

// A password that SASLprep changes opens with its prepared form, which is what
// a reader that prepares what its user types hashes.
TEST(DocumentPasswordReadersTest, APreparedPasswordOpensWithItsPreparedForm) {
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity("I\xC2\xADX", "\xE2\x85\xA8-owner", 0xFFFFF0C0u);
    document->Save(path, false);
    EXPECT_EQ(ReadersThatRefuse(path, "IX", false), "");
    EXPECT_EQ(ReadersThatRefuse(path, "IX-owner", true), "");
}

}  // namespace
