// Passwords of the AES-256 handler: used as the user gave them (their bytes,
// cut to 127), hashed as qpdf hashes them, and opening the saved file with
// exactly those bytes in qpdf, Poppler, MuPDF, Ghostscript and pdf.js.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "Aes256Keys.h"
#include "DocumentTestSupport.h"
#include "PasswordText.h"
#include "PdfDocument.h"
#include "support/PdfReaders.h"

using host::PdfDocument;
using testsupport::FixtureFolder;
using testsupport::PasswordRole;
using testsupport::ReadersThatOpen;
using testsupport::ReadersThatRefuse;

namespace {

// The text on the first page of the fixture text.pdf.
const char kPageText[] = "Page 1 of a text file";

std::string Repeat(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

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

struct ReaderCase {
    const char* label;
    std::string user;
    std::string owner;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.label; }

class DocumentPasswordReadersTest : public ::testing::TestWithParam<ReaderCase> {};

// Each reader opens the file with the very bytes given, the user password as
// the user's and the owner password as the owner's, and refuses another.
TEST_P(DocumentPasswordReadersTest, EveryReaderOpensTheFileWithThePasswordAsGiven) {
    const ReaderCase& c = GetParam();
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(c.user, c.owner, 0xFFFFF0C0u);
    document->Save(path, false);

    EXPECT_EQ(ReadersThatRefuse(path, c.user, PasswordRole::kUser, kPageText), "")
        << "user password of " << c.user.size() << " bytes";
    EXPECT_EQ(ReadersThatRefuse(path, c.owner, PasswordRole::kOwner, kPageText), "")
        << "owner password of " << c.owner.size() << " bytes";
    if (!c.user.empty()) {
        // Another password: the last counted byte changed.
        std::string other = c.user.substr(0, host::kMaxPasswordBytes);
        other.back() = other.back() == 'x' ? 'y' : 'x';
        EXPECT_EQ(ReadersThatOpen(path, other, PasswordRole::kUser, kPageText), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DocumentPasswordReadersTest,
    ::testing::Values(ReaderCase{"Ascii", "Secret 1", "Owner 1"},
                      ReaderCase{
                          "Greek", "\xCE\xBA\xCE\xBB\xCE\xB5\xCE\xB9\xCE\xB4\xCE\xAF",
                          "\xCE\xB9\xCE\xB4\xCE\xB9\xCE\xBF\xCE\xBA\xCF\x84\xCE\xAE\xCF\x84\xCE\xB7\xCF\x82"},
                      ReaderCase{"Chinese", "\xE5\xAF\x86\xE7\xA0\x81", "\xE4\xB8\xBB\xE4\xBA\xBA"}),
    [](const auto& param) { return std::string(param.param.label); });

// Forms that a preparation of the text (SASLprep, NFKC) would change: no
// reader prepares what its user types.
INSTANTIATE_TEST_SUITE_P(
    UnpreparedForms, DocumentPasswordReadersTest,
    ::testing::Values(ReaderCase{"NoBreakSpace",
                                 "a\xC2\xA0"
                                 "b",
                                 "owner\xC2\xA0"
                                 "x"},
                      ReaderCase{"SoftHyphen", "I\xC2\xADX",
                                 "own\xC2\xAD"
                                 "er"},
                      ReaderCase{"DecomposedAccent", "cafe\xCC\x81", "proprie\xCC\x81taire"},
                      ReaderCase{"FullWidth",
                                 "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93",
                                 "\xEF\xBC\xAF\xEF\xBC\xB7\xEF\xBC\xAE"},
                      ReaderCase{"EmojiWithVariationSelector", "\xF0\x9F\x94\x92\xF0\x9F\x97\x9D\xEF\xB8\x8F",
                                 "\xF0\x9F\x97\x9D\xEF\xB8\x8F\xF0\x9F\x94\x92"}),
    [](const auto& param) { return std::string(param.param.label); });

// What counts is the first 127 bytes, cut where the 127th ends even inside a
// character, as each reader cuts what it is given.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DocumentPasswordReadersTest,
    ::testing::Values(ReaderCase{"Empty", "", "o"},
                      ReaderCase{"Length127", Repeat("u", 127), Repeat("o", 127)},
                      ReaderCase{"Length128", Repeat("u", 127) + "U", Repeat("o", 127) + "O"},
                      ReaderCase{"Length255", Repeat("u", 200) + Repeat("U", 55), Repeat("o", 255)},
                      // 126 + 2 bytes: the cut falls inside the accented letter.
                      ReaderCase{"CutInsideACharacter", Repeat("a", 126) + "\xC3\xA9",
                                 Repeat("\xC5\x93", 120)},
                      ReaderCase{"CutInsideAnEmoji", Repeat("\xF0\x9F\x94\x92", 40), Repeat("\xC3\xA9", 64)}),
    [](const auto& param) { return std::string(param.param.label); });

// Bytes that are not UTF-8 are hashed as they are, as qpdf, Poppler and MuPDF
// hash such bytes typed (neither pdf.js nor Ghostscript opens a file with
// them, see PdfReaders.h).
INSTANTIATE_TEST_SUITE_P(NotUtf8, DocumentPasswordReadersTest,
                         ::testing::Values(ReaderCase{"Latin1", "caf\xE9", "b\xF6se"}),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
