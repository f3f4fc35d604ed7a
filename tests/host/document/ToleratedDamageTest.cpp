// Faults that qpdf resolves the way every reader does: the document opens, is
// secured, and the result is clean for programs no one here wrote.
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "FixtureFactory.h"
#include "PdfDocument.h"

using testsupport::FixtureFolder;
using testsupport::Tool;
using host::PdfDocument;

namespace {

// Each test copies nothing by hand: it names a damaged or odd PDF in a FixtureFolder, opens it
// with PdfDocument, sets both passwords and a permission word, and saves over the same path. From
// then on only outside command-line programs judge the file, opened with the user password. The
// parameterised test runs its fixtures through both a plain and a linearized save and looks for a
// clean result; the two single tests look at what has to survive the save, the document
// information and the page content.
const std::string kUser = "tolerated-user";
const std::string kOwner = "tolerated-owner";

struct Tolerated {
    const char* name;
    int pages;
    // The parameterised test searches for this as a substring of all the text pdftotext gives, so
    // it need not be the whole page.
    const char* text;  // on the first page
};

class DocumentToleratedDamageTest : public ::testing::TestWithParam<std::tuple<Tolerated, bool>> {};

TEST_P(DocumentToleratedDamageTest, IsSecuredAndTheOutputChecksClean) {
    const auto& [fixture, linearize] = GetParam();
    FixtureFolder folder;
    const std::string path = folder / fixture.name;

    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(kUser, kOwner, 0xFFFFFFF8u);
    document->CreateThumbnails(0, PdfDocument::kLastPage, testsupport::ThumbnailPalette().data(), 255);
    // Input and output are the same path, so the checks below can only see the rewritten file.
    document->Save(path, linearize);

    // qpdf finds nothing wrong with what was written: no warning at all.
    const auto check = Tool({"qpdf", "--password=" + kUser, "--check", path});
    // qpdf has separate exit codes for errors and for mere warnings, so zero already rules out
    // both. The two checks after it show which stream carried a message if that ever changes.
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
    EXPECT_EQ(check.err, "");
    const auto shown = Tool({"qpdf", "--password=" + kUser, "--show-encryption", path});
    // R is the revision of the standard security handler; 6 is the AES-256 one of PDF 2.0.
    EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << shown.out;

    // Poppler reads its pages and text, and draws the first and the last
    // page without a message.
    EXPECT_EQ(testsupport::PageCountByPdfinfo(path, kUser), fixture.pages);
    EXPECT_NE(testsupport::TextByPdftotext(path, kUser).find(fixture.text), std::string::npos);
    // For a fixture of one page both entries are "1" and the page is drawn twice; wrong-hints.pdf
    // gives "1" and "3". The low resolution keeps the drawing quick, since only the messages
    // matter here.
    for (const std::string& page : {std::string("1"), std::to_string(fixture.pages)}) {
        const auto drawn =
            Tool({"pdftoppm", "-upw", kUser, "-r", "10", "-f", page, "-l", page, path, folder / "page"});
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(drawn.err, "") << "page " << page;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocumentToleratedDamageTest,
                         ::testing::Combine(::testing::Values(Tolerated{"repeated-info-keys.pdf", 1, "Hello"},
                                                              Tolerated{"unused-object-at-offset-0.pdf", 1,
                                                                        "Hello"},
                                                              Tolerated{"first-entry-in-use.pdf", 1, "Hello"},
                                                              Tolerated{"unknown-token.pdf", 1, "Hello"},
                                                              Tolerated{"wrong-hints.pdf", 3,
                                                                        "Page 1 of a file with wrong hints"}),
                                            ::testing::Bool()),
                         [](const auto& param) {
                             // gtest allows only letters, digits and underscores in these names,
                             // and they must differ. So "wrong-hints.pdf" becomes
                             // "wrong_hints_pdf", and the linearized run adds "_linearized" to
                             // tell the two apart.
                             std::string name = std::get<0>(param.param).name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + (std::get<1>(param.param) ? "_linearized" : "");
                         });

// The last of each repeated key is the one that counts, in the output too.
TEST(DocumentToleratedDamageTest, RepeatedInfoKeysKeepTheLastValue) {
    FixtureFolder folder;
    const std::string path = folder / "repeated-info-keys.pdf";
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(kUser, kOwner, 0xFFFFFFFCu);
    document->Save(path, false);
    const auto info = Tool({"pdfinfo", "-upw", kUser, path});
    // The spaces are pdfinfo's own column padding. The line break at the end makes the value match
    // up to its last character, so a longer value that merely starts the same way fails.
    EXPECT_NE(info.out.find("Author:          " + fixtures::kRepeatedAuthor + "\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Title:           " + fixtures::kRepeatedTitle + "\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Creator:         LaTeX with hyperref\n"), std::string::npos) << info.out;
}

// An odd operator in a page's content is left as the author wrote it.
TEST(DocumentToleratedDamageTest, ContentOddityIsCarriedAsItIs) {
    FixtureFolder folder;
    const std::string path = folder / "content-oddity.pdf";
    auto document = PdfDocument::Open(path);
    document->SetStandardSecurity(kUser, kOwner, 0xFFFFFFF8u);
    document->Save(path, false);
    const auto check = Tool({"qpdf", "--password=" + kUser, "--check", path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // The QDF form leaves streams uncompressed and --decrypt drops the encryption, so the operator
    // can be found as plain text in what qpdf writes to standard output.
    const auto content = Tool({"qpdf", "--password=" + kUser, "--decrypt", "--qdf", path, "-"});
    EXPECT_NE(content.out.find("1 2 frobnicate"), std::string::npos) << content.out;
    EXPECT_NE(testsupport::TextByPdftotext(path, kUser).find("Hello"), std::string::npos);
}

}  // namespace
