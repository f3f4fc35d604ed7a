// Documents whose structure is damaged: qpdf rebuilds it, and the document is
// secured when Poppler's reading of the original agrees with the rebuilt one;
// the secured file then reads as the original did in programs no one here
// wrote. Where they disagree the document is refused (OpenTest).
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "PdfDocument.h"

using host::PdfDocument;
using testsupport::FixtureFolder;
using testsupport::Tool;

namespace {

const std::string kUser = "rebuilt-user";
const std::string kOwner = "rebuilt-owner";

struct Rebuilt {
    const char* name;
    int pages;
    const char* text;  // on the first page; "" for a page that is only drawn
};

void PrintTo(const Rebuilt& c, std::ostream* out) { *out << c.name; }

// The first page drawn small by pdftoppm, as PPM bytes.
std::string FirstPageDrawn(const std::string& path, const std::string& password) {
    std::vector<std::string> argv = {"pdftoppm", "-r", "18", "-f", "1", "-l", "1"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(path);
    return Tool(argv).out;
}

class DocumentRebuildTest : public ::testing::TestWithParam<std::tuple<Rebuilt, bool>> {};

TEST_P(DocumentRebuildTest, IsSecuredAndReadsAsTheOriginalDid) {
    const auto& [fixture, linearize] = GetParam();
    FixtureFolder folder;
    const std::string path = folder / fixture.name;
    const std::string text = testsupport::TextByPdftotext(path);
    const std::string drawn = FirstPageDrawn(path, "");
    ASSERT_NE(text.find(fixture.text), std::string::npos) << text;

    auto document = PdfDocument::Open(path);
    EXPECT_EQ(document->PageCount(), fixture.pages);
    document->SetStandardSecurity(kUser, kOwner, 0xFFFFFFF8u);
    document->CreateThumbnails(0, PdfDocument::kLastPage, testsupport::ThumbnailPalette().data(), 255);
    document->Save(path, linearize);
    document.reset();

    const auto check = Tool({"qpdf", "--password=" + kUser, "--check", path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
    EXPECT_NE(Tool({"qpdf", "--password=" + kUser, "--show-encryption", path}).out.find("R = 6"),
              std::string::npos);
    EXPECT_EQ(testsupport::PageCountByPdfinfo(path, kUser), fixture.pages);
    EXPECT_EQ(testsupport::TextByPdftotext(path, kUser), text);
    EXPECT_EQ(FirstPageDrawn(path, kUser), drawn);
    const auto mupdf = Tool({"mutool", "draw", "-q", "-p", kUser, "-F", "txt", "-o", "-", path});
    EXPECT_EQ(mupdf.status, 0) << mupdf.err;
    EXPECT_NE(mupdf.out.find(fixture.text), std::string::npos) << mupdf.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DocumentRebuildTest,
    ::testing::Combine(::testing::Values(Rebuilt{"shifted-offsets.pdf", 6,
                                                 "Page 6 of a file with shifted offsets"},
                                         Rebuilt{"moved-object.pdf", 1, "Hello"},
                                         Rebuilt{"used-object-at-offset-0.pdf", 1, "Hello"},
                                         Rebuilt{"damaged-xref.pdf", 1, "Page 1 of a damaged file"},
                                         Rebuilt{"damaged-stream.pdf", 1, "Page 1 of a file with a lying"},
                                         Rebuilt{"misplaced-unused-drawing.pdf", 1, ""}),
                       ::testing::Bool()),
    [](const auto& param) {
        std::string name = std::get<0>(param.param).name;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + (std::get<1>(param.param) ? "_linearized" : "");
    });

}  // namespace
