// Thumbnails: drawn with Poppler, stored as indexed /Thumb images; checked
// with qpdf's view of the saved file and against pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>


#include "DocumentTestSupport.h"
#include "NearestColour.h"
#include "PdfDocument.h"

using testsupport::FixtureFolder;
using testsupport::Tool;
using host::DocumentError;
using host::PdfDocument;

namespace {

// Returns whatever qpdf printed without checking its exit status, so a failed call shows up as
// text that doesn't match. With streamData the stream's decoded bytes come back instead of the
// object's text.
std::string ShowObject(const std::string& path, int object, bool streamData = false) {
    std::vector<std::string> argv = {"qpdf", "--show-object=" + std::to_string(object)};
    if (streamData) argv.push_back("--filtered-stream-data");
    argv.push_back(path);
    return Tool(argv).out;
}

std::vector<int> PageObjects(const std::string& path) {
    const std::string pages = Tool({"qpdf", "--show-pages", path}).out;
    std::vector<int> objects;
    // After the first hit only a "page " at the start of a line counts, so the same word inside an
    // indented line is not taken for another page. From "page 1: 3 0 R" the number after the
    // colon, 3, is kept.
    for (size_t at = pages.find("page "); at != std::string::npos; at = pages.find("\npage ", at + 1)) {
        long long object = 0;
        const size_t colon = pages.find(':', at);
        if (colon != std::string::npos && testsupport::NumberAfter(pages.substr(colon), ":", object)) {
            objects.push_back(static_cast<int>(object));
        }
    }
    return objects;
}

// The object number after key in an object's text, or 0.
int Reference(const std::string& text, const std::string& key) {
    long long object = 0;
    if (!testsupport::NumberAfter(text, key + " ", object)) return 0;
    // Skips the key, one space and the digits just read, to see what follows the number. "/Thumb
    // 12 0 R" leaves " 0 R" and gives 12, while a plain number such as "/Width 77" has no such
    // tail and gives 0. Only generation 0 is accepted.
    const std::string after = text.substr(text.find(key) + key.size() + 1 + std::to_string(object).size());
    return after.rfind(" 0 R", 0) == 0 ? static_cast<int>(object) : 0;
}

// Gives -1 for a missing key, so that it can't be mistaken for a stored 0.
int Number(const std::string& text, const std::string& key) {
    long long value = 0;
    return testsupport::NumberAfter(text, key + " ", value) ? static_cast<int>(value) : -1;
}

// Lower-case digits, two to a byte, to match the way qpdf prints a binary string: 74 becomes "4a".
// The bytes must be unsigned, or the shift could give a negative index.
std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What qpdf shows of one page's thumbnail; all three strings stay empty when the page has none.
struct StoredThumb {
    std::string dictionary;
    std::string colourSpace;
    std::string pixels;
};

// The /Thumb of every page, empty dictionaries for pages without one.
std::vector<StoredThumb> ThumbsOf(const std::string& path) {
    std::vector<StoredThumb> thumbs;
    for (int page : PageObjects(path)) {
        StoredThumb thumb;
        const int object = Reference(ShowObject(path, page), "/Thumb");
        if (object != 0) {
            thumb.dictionary = ShowObject(path, object);
            const int space = Reference(thumb.dictionary, "/ColorSpace");
            // A colour space that isn't a separate object is written inside the dictionary itself,
            // so the dictionary's text stands in for it.
            thumb.colourSpace = space != 0 ? ShowObject(path, space) : thumb.dictionary;
            thumb.pixels = ShowObject(path, object, true);
        }
        // Pushed even when empty, so that the index in the result is always the zero-based index
        // of the page.
        thumbs.push_back(thumb);
    }
    return thumbs;
}

TEST(DocumentThumbnailTest, EveryPageGetsAnIndexedThumbnailWithTheTable) {
    FixtureFolder folder;
    const std::string path = folder / "images.pdf";
    const std::string textBefore = testsupport::TextByPdftotext(path);
    const auto table = testsupport::ThumbnailPalette();
    auto document = PdfDocument::Open(path);
    // The last argument is the highest index of the table, not its number of entries: 255 goes
    // with 256 colours of three bytes each.
    document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
    document->Save(path, false);

    const auto thumbs = ThumbsOf(path);
    ASSERT_EQ(thumbs.size(), 3u);
    for (const auto& thumb : thumbs) {
        EXPECT_NE(thumb.dictionary.find("/BitsPerComponent 8"), std::string::npos) << thumb.dictionary;
        EXPECT_NE(thumb.dictionary.find("/Filter /FlateDecode"), std::string::npos) << thumb.dictionary;
        // 612 / 8 is 76.5, so the size is rounded up to take in the partly covered last column.
        EXPECT_EQ(Number(thumb.dictionary, "/Width"), 77);   // 612 / 8
        EXPECT_EQ(Number(thumb.dictionary, "/Height"), 99);  // 792 / 8
        // The newline at the end is part of qpdf's output, which is compared as it came.
        EXPECT_EQ(thumb.colourSpace, "[ /Indexed /DeviceRGB 255 <" + Hex(table) + "> ]\n");
        EXPECT_EQ(thumb.pixels.size(), 77u * 99u);
    }
    EXPECT_EQ(Tool({"qpdf", "--check", path}).status, 0);
    EXPECT_EQ(testsupport::PageCountByPdfinfo(path), 3);
    EXPECT_EQ(testsupport::TextByPdftotext(path), textBefore);
}

// Reads a binary PPM (P6) as 0xRRGGBB pixels.
bool ReadPpm(const std::string& bytes, int& width, int& height, std::vector<uint32_t>& pixels) {
    // pdftoppm writes "P6\n<width> <height>\n255\n".
    if (bytes.rfind("P6\n", 0) != 0) return false;
    const size_t sizeEnd = bytes.find('\n', 3);
    // If there is no second newline, npos + 1 wraps round to 0, which the next line tests for.
    const size_t start = bytes.find('\n', sizeEnd + 1) + 1;
    if (sizeEnd == std::string::npos || start == 0 || bytes.compare(sizeEnd + 1, 4, "255\n") != 0) return false;
    if (std::sscanf(bytes.c_str() + 3, "%d %d", &width, &height) != 2) return false;
    // Checked before the loop so that no pixel is read past the end. A 77 by 99 picture needs
    // 22869 bytes after the header; the cast keeps the product from being computed in int.
    if (bytes.size() < start + static_cast<size_t>(width) * height * 3) return false;
    for (int i = 0; i < width * height; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(&bytes[start + i * 3]);
        // Appends without clearing, so the caller passes an empty vector. The bytes FF 80 00
        // become 0xFF8000.
        pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return true;
}

TEST(DocumentThumbnailTest, PixelsAreTheNearestTableEntriesOfThePageAsPdftoppmDrawsIt) {
    FixtureFolder folder;
    const std::string path = folder / "images.pdf";
    const auto table = testsupport::ThumbnailPalette();
    // 9 dpi is an eighth of PDF's 72 units to the inch, the same scale as the thumbnails, so the
    // two pictures can be compared pixel by pixel. This runs before the save, on the untouched
    // file.
    ASSERT_EQ(Tool({"pdftoppm", "-r", "9", "-f", "2", "-l", "2", path, folder / "page"}).status, 0);
    int width = 0, height = 0;
    std::vector<uint32_t> drawn;
    ASSERT_TRUE(ReadPpm(testsupport::ReadFile(folder / "page-2.ppm"), width, height, drawn));

    auto document = PdfDocument::Open(path);
    document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
    document->Save(path, false);
    const std::string stored = ThumbsOf(path)[1].pixels;
    // Must stop the test on a mismatch, as the loop below uses one index for both.
    ASSERT_EQ(stored.size(), drawn.size());

    host::NearestColour nearest(table.data(), 255);
    size_t same = 0;
    // The cast matters where char is signed: a stored index of 200 would otherwise compare as -56.
    for (size_t i = 0; i < drawn.size(); ++i) same += nearest.IndexOf(drawn[i]) == static_cast<unsigned char>(stored[i]);
    // One pixel in a hundred may differ. Of 7623 pixels at least 7546 must agree, which leaves
    // room for 77.
    EXPECT_GE(same, drawn.size() * 99 / 100) << same << " of " << drawn.size();
}

// A large file is drawn from where it lies (read in blocks), a small one
// from a copy in memory: the same pages get the same thumbnails either way.
TEST(DocumentThumbnailTest, ALargeFileDrawnWhereItLiesGetsTheThumbnailsOfTheSamePagesFromACopy) {
    FixtureFolder folder;
    const std::string small = folder / "images.pdf";
    const std::string large = testsupport::LargeImages(folder);
    const auto table = testsupport::ThumbnailPalette();
    for (const std::string& path : {small, large}) {
        auto document = PdfDocument::Open(path);
        document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
        document->Save(path, false);
    }
    const auto fromCopy = ThumbsOf(small);
    const auto inPlace = ThumbsOf(large);
    ASSERT_EQ(inPlace.size(), fromCopy.size());
    for (size_t i = 0; i < inPlace.size(); ++i) {
        // Without this, two missing thumbnails would compare as equal and the test would pass with
        // nothing drawn.
        EXPECT_FALSE(inPlace[i].pixels.empty()) << "page " << i + 1;
        EXPECT_EQ(inPlace[i].pixels, fromCopy[i].pixels) << "page " << i + 1;
    }
}

TEST(DocumentThumbnailTest, SmallTableLimitsTheIndices) {
    FixtureFolder folder;
    const std::string path = folder / "text.pdf";
    const unsigned char blackAndWhite[] = {0, 0, 0, 255, 255, 255};
    auto document = PdfDocument::Open(path);
    // Two colours, so the highest index is 1. Each pixel still takes a whole byte, which is why
    // the loop below can look at one char at a time.
    document->CreateThumbnails(0, PdfDocument::kLastPage, blackAndWhite, 1);
    document->Save(path, false);
    const auto thumbs = ThumbsOf(path);
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0].colourSpace, "[ /Indexed /DeviceRGB 1 <000000ffffff> ]\n");
    size_t white = 0;
    for (char c : thumbs[0].pixels) {
        ASSERT_TRUE(c == 0 || c == 1);
        white += c == 1;
    }
    EXPECT_GT(white, thumbs[0].pixels.size() / 2);  // a page of text is mostly paper
    EXPECT_LT(white, thumbs[0].pixels.size());      // with some text on it
}

TEST(DocumentThumbnailTest, RangeAndDeletion) {
    FixtureFolder folder;
    const std::string path = folder / "images.pdf";
    const auto table = testsupport::ThumbnailPalette();
    {
        auto document = PdfDocument::Open(path);
        // Pages are counted from 0 and both ends are included, so 1 to 1 is the second page alone.
        // Each block below reopens the file that the one before it saved.
        document->CreateThumbnails(1, 1, table.data(), 255);
        document->Save(path, false);
    }
    auto thumbs = ThumbsOf(path);
    ASSERT_EQ(thumbs.size(), 3u);
    EXPECT_TRUE(thumbs[0].dictionary.empty());
    EXPECT_FALSE(thumbs[1].dictionary.empty());
    EXPECT_TRUE(thumbs[2].dictionary.empty());
    {
        auto document = PdfDocument::Open(path);
        // The second page already has a thumbnail here, so this also covers making one where one
        // exists.
        document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
        document->Save(path, false);
    }
    for (const auto& thumb : ThumbsOf(path)) EXPECT_FALSE(thumb.dictionary.empty());
    {
        auto document = PdfDocument::Open(path);
        document->DeleteThumbnails(0, PdfDocument::kLastPage);
        document->Save(path, false);
    }
    for (const auto& thumb : ThumbsOf(path)) EXPECT_TRUE(thumb.dictionary.empty());
    // Checks that the file is still sound after thumbnails were added, made again and taken out.
    EXPECT_EQ(Tool({"qpdf", "--check", path}).status, 0);
}

TEST(DocumentThumbnailTest, EveryPageOfADocumentWithoutPagesIsNothingToDo) {
    FixtureFolder folder;
    const std::string path = folder / "empty.pdf";
    ASSERT_EQ(Tool({"qpdf", "--empty", path}).status, 0);
    const auto table = testsupport::ThumbnailPalette();
    {
        auto document = PdfDocument::Open(path);
        ASSERT_EQ(document->PageCount(), 0);
        // With no pages, a range ending in kLastPage is empty and must pass without an error,
        // although it starts at page 0.
        document->CreateThumbnails(0, PdfDocument::kLastPage, table.data(), 255);
        document->DeleteThumbnails(0, PdfDocument::kLastPage);
        // The empty user password lets the file be opened again below without giving one.
        document->SetStandardSecurity("", "owner", 0xFFFFFFF8u);
        document->Save(path, false);
    }
    // qpdf exits with 0 here only if the file is encrypted, which shows that the save really took
    // place.
    EXPECT_EQ(Tool({"qpdf", "--is-encrypted", path}).status, 0);
    // An explicit page is still not in it.
    auto document = PdfDocument::Open(path);
    EXPECT_THROW(document->CreateThumbnails(0, 0, table.data(), 255), DocumentError);
    EXPECT_THROW(document->DeleteThumbnails(0, 0), DocumentError);
}

TEST(DocumentThumbnailTest, BadArgumentsAreRefused) {
    FixtureFolder folder;
    const std::string path = folder / "images.pdf";
    const auto table = testsupport::ThumbnailPalette();
    auto document = PdfDocument::Open(path);
    // With three pages the valid indices are 0 to 2. So 3 starts past the end, {2, 1} ends before
    // it starts, and {0, 3} reaches one page too far.
    const std::pair<int, int> ranges[] = {{-1, -2}, {3, -2}, {2, 1}, {0, 3}, {0, -3}};
    for (const auto& range : ranges) {
        EXPECT_THROW(document->CreateThumbnails(range.first, range.second, table.data(), 255), DocumentError)
            << range.first << ".." << range.second;
        EXPECT_THROW(document->DeleteThumbnails(range.first, range.second), DocumentError)
            << range.first << ".." << range.second;
    }
    EXPECT_THROW(document->CreateThumbnails(0, -2, nullptr, 255), DocumentError);
    // Pixels are stored as one byte each, so no index above 255 can be used.
    EXPECT_THROW(document->CreateThumbnails(0, -2, table.data(), 256), DocumentError);
    try {
        document->CreateThumbnails(0, 5, table.data(), 255);
        FAIL();
    } catch (const DocumentError& e) {
        // The message counts pages from 1, so the range 0 to 5 is reported as pages 1 to 6.
        EXPECT_EQ(std::string(e.what()),
                  "cannot make thumbnails for " + path + ": pages 1 to 6 are not in the document's 3 pages");
    }
}

}  // namespace
