// Standard security at AES-256 with the permission word as given, checked
// with qpdf and pdfinfo.
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "FixtureFactory.h"
#include "PdfDocument.h"

using testsupport::FixtureFolder;
using testsupport::Tool;
using host::DocumentError;
using host::PdfDocument;

namespace {

// An empty user password means that the file opens without one. An empty owner password means that
// none was asked for, and a random one is set in its place.
struct SecurityCase {
    const char* label;
    std::string user;
    std::string owner;
    uint32_t permissions;
};

class DocumentStandardSecurityTest : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(DocumentStandardSecurityTest, WritesAes256WithTheWordAndThePasswords) {
    const SecurityCase& c = GetParam();
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    // Taken while the file is still unencrypted, as the reference for the text read through the
    // password later.
    const std::string textBefore = testsupport::TextByPdftotext(path);

    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(c.user, c.owner, c.permissions);
    document->Save(path, false);

    const auto shown = Tool({"qpdf", "--show-encryption", "--password=" + c.user, path});
    // Revision 6 with AESv3 is how qpdf shows AES-256 encryption.
    EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("file encryption method: AESv3"), std::string::npos) << shown.out;
    unsigned word = 0;
    ASSERT_TRUE(testsupport::ReadPermissionWord(path, c.user, word));
    // The whole word is compared, so a bit added or cleared on the way to the file would show.
    EXPECT_EQ(word, c.permissions);

    // qpdf --requires-password: 0 when a password is needed, 3 when not.
    EXPECT_EQ(Tool({"qpdf", "--requires-password", path}).status, c.user.empty() ? 3 : 0);
    // Only a file with a user password can refuse to open; with an empty one there is nothing to
    // get wrong.
    if (!c.user.empty()) {
        EXPECT_NE(Tool({"pdfinfo", path}).status, 0);
        EXPECT_NE(Tool({"pdfinfo", "-upw", "wrong", path}).status, 0);
    }
    EXPECT_EQ(testsupport::PageCountByPdfinfo(path, c.user), 1);
    EXPECT_EQ(testsupport::TextByPdftotext(path, c.user), textBefore);
    EXPECT_EQ(Tool({"qpdf", "--check", "--password=" + c.user, path}).status, 0);

    // An empty owner password never gives the owner's rights: when none was
    // asked for, a random one was set.
    const auto empty = Tool({"qpdf", "--show-encryption", "--password=", path});
    // Checked in every case, also where an owner password was given: the empty password may open
    // the file as its user, but never as its owner.
    EXPECT_EQ(empty.out.find("Supplied password is owner password"), std::string::npos) << empty.out;
    // A random owner password is not known to the test, so only a given one can be tried.
    if (!c.owner.empty()) {
        // With the same password for both roles, qpdf must still recognise it as the owner's and
        // not just as the user's.
        const auto owner = Tool({"qpdf", "--show-encryption", "--password=" + c.owner, path});
        EXPECT_NE(owner.out.find("Supplied password is owner password"), std::string::npos) << owner.out;
        // Poppler opens it with the owner password alone, user password or not.
        const auto info = Tool({"pdfinfo", "-opw", c.owner, path});
        EXPECT_EQ(info.status, 0) << info.err;
    }
}

// Covers no password, the owner's alone, two different ones and one shared by both, each with a
// different permission word.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentStandardSecurityTest,
    ::testing::Values(SecurityCase{"NoPasswords", "", "", 0xFFFFFFF8u},
                      SecurityCase{"OwnerOnlyAllRestrictions", "", "the-owner", 0xFFFF7F00u},
                      SecurityCase{"BothPasswords", "the-user", "the-owner", 0xFFFFF0C4u},
                      SecurityCase{"SamePasswordForBoth", "same", "same", 0xFFFFFFFCu}),
    [](const auto& param) { return std::string(param.param.label); });

// The first of the two strings in the trailer's ID. The search text is six characters long, so the
// value starts at id + 6 and ends before the next space: "/ID [ <aa> <bb> ]" gives "<aa>". A
// trailer without an ID gives an empty string.
std::string FirstId(const std::string& path, const std::string& password) {
    const std::string trailer = Tool({"qpdf", "--show-object=trailer", "--password=" + password, path}).out;
    const size_t id = trailer.find("/ID [ ");
    return id == std::string::npos ? std::string() : trailer.substr(id + 6, trailer.find(' ', id + 6) - id - 6);
}

TEST(DocumentSecurityTest, FilesSecuredOneAfterAnotherEachKeepTheirOwnIdAndSettings) {
    FixtureFolder folder;
    const std::string first = folder / "text.pdf";
    const std::string second = folder / "images.pdf";
    const std::string third = folder / "third.pdf";
    fixtures::WriteTextPdf(third, 2, "the third file");
    // Read before the file is secured, because the save must keep the first ID string the file
    // came with.
    const std::string idBefore = FirstId(second, "");

    // Two files with equal settings, as in a batch. The third follows in the same process with
    // other settings, so anything carried over from the batch would show in it.
    for (const auto& path : {first, second}) {
        auto document = PdfDocument::Open(path);
        document->SetStandardSecurity("batch-user", "batch-owner", 0xFFFFF0C0u);
        document->Save(path, false);
    }
    auto document = PdfDocument::Open(third);
    document->SetStandardSecurity("other-user", "", 0xFFFFFFF8u);
    document->Save(third, false);

    EXPECT_EQ(FirstId(second, "batch-user"), idBefore);
    // Equal passwords and permissions must not make the files share an ID.
    EXPECT_NE(FirstId(first, "batch-user"), FirstId(second, "batch-user"));
    for (const auto& path : {first, second}) {
        unsigned word = 0;
        EXPECT_TRUE(testsupport::ReadPermissionWord(path, "batch-user", word));
        EXPECT_EQ(word, 0xFFFFF0C0u);
        // The owner password has to work for both files, not just for the one secured first.
        EXPECT_EQ(Tool({"qpdf", "--check", "--password=batch-owner", path}).status, 0);
    }
    unsigned word = 0;
    EXPECT_TRUE(testsupport::ReadPermissionWord(third, "other-user", word));
    EXPECT_EQ(word, 0xFFFFFFF8u);
    EXPECT_EQ(testsupport::PageCountByPdfinfo(third, "other-user"), 2);
    // The batch's password must not open the third file, which it would if the values of an
    // earlier request had been used again.
    EXPECT_NE(Tool({"pdfinfo", "-upw", "batch-user", third}).status, 0);
}

TEST(DocumentSecurityTest, RestrictionsHoldWithoutTheOwnerPassword) {
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity("", "the-owner", 0xFFFF7F00u);
    document->Save(path, false);
    const auto info = Tool({"pdfinfo", path});
    // pdfinfo is given no password and so gets the user's rights, which the word limits in all
    // four respects.
    EXPECT_NE(info.out.find("print:no copy:no change:no addNotes:no"), std::string::npos) << info.out;
}

TEST(DocumentSecurityTest, DocumentWithoutNewSecurityKeepsWhatItHad) {
    FixtureFolder folder;
    // Unencrypted stays unencrypted.
    const std::string plain = folder / "text.pdf";
    // Saved without any change in between, so the result shows what a save does by itself.
    PdfDocument::Open(plain)->Save(plain, false);
    EXPECT_NE(Tool({"qpdf", "--show-encryption", plain}).out.find("File is not encrypted"), std::string::npos);

    // Encrypted, changes allowed but not printing: keeps its word and owner.
    const std::string noPrint = folder / "noprint.pdf";
    unsigned before = 0, after = 0;
    ASSERT_TRUE(testsupport::ReadPermissionWord(noPrint, "", before));
    auto document = PdfDocument::Open(noPrint);
    const auto table = testsupport::ThumbnailPalette();
    // A real change that this document allows without its owner password, so the save can't pass
    // by leaving the file as it was.
    document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
    document->Save(noPrint, false);
    ASSERT_TRUE(testsupport::ReadPermissionWord(noPrint, "", after));
    EXPECT_EQ(after, before);
    // The owner password was never given to the document, yet must still work: the encryption is
    // carried over and not made anew.
    const auto owner = Tool({"qpdf", "--show-encryption", "--password=" + fixtures::kOwnerPassword, noPrint});
    EXPECT_NE(owner.out.find("Supplied password is owner password"), std::string::npos) << owner.out;
    EXPECT_EQ(Tool({"qpdf", "--check", noPrint}).status, 0);
}

TEST(DocumentSecurityTest, RestrictedDocumentRefusesChangesWithoutItsOwner) {
    FixtureFolder folder;
    const std::string path = folder / "restricted.pdf";
    const std::string before = testsupport::ReadFile(path);
    const auto namesBefore = testsupport::ListFolder(folder.path());
    auto document = PdfDocument::Open(path);

    try {
        // Refused at once and not at the save. The document must stay usable afterwards, as the
        // next steps go on with it.
        document->SetStandardSecurity("", "", 0xFFFFFFFCu);
        FAIL() << "security changed without the owner";
    } catch (const DocumentError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot change the security of " + path + ": the document's owner password is needed");
    }
    const auto table = testsupport::ThumbnailPalette();
    // Not expected to throw: the thumbnails are made in the open document, and the refusal comes
    // only when it is to be saved.
    document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
    try {
        document->Save(path, true);
        FAIL() << "restricted document saved";
    } catch (const DocumentError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot save " + path + ": the document's security does not allow changes");
    }
    document.reset();  // an open of the file meanwhile would be another program's
    // Two refusals later, the file and the folder must be exactly as they were.
    EXPECT_EQ(testsupport::ReadFile(path), before);
    EXPECT_EQ(testsupport::ListFolder(folder.path()), namesBefore);
}

}  // namespace
