#pragma once

#include <memory>
#include <string>
#include <vector>

class GooFile;
class PDFDoc;
class SplashOutputDev;

namespace host {

class NearestColour;

// A page drawn small, each pixel an index into a colour table.
struct Thumbnail {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> indices;  // width * height, row by row
};

// Draws the pages of a document (held in memory by the caller, or read from a
// descriptor) with Poppler
// at an eighth of their size at 72 dpi, at least one pixel either way, as
// pdftoppm does. One renderer serves all pages, so fonts are loaded once.
class ThumbnailRenderer {
public:
    // Takes over fd, a descriptor of the document's file, which Poppler reads
    // with pread as it needs: a file that shrinks meanwhile reads short and
    // fails as damaged. shownPath names the document in error texts.
    ThumbnailRenderer(int fd, const std::string& shownPath);
    ThumbnailRenderer(const char* data, size_t size, const std::string& shownPath);
    ~ThumbnailRenderer();

    ThumbnailRenderer(const ThumbnailRenderer&) = delete;
    ThumbnailRenderer& operator=(const ThumbnailRenderer&) = delete;

    int PageCount() const;
    Thumbnail Render(int pageIndex, NearestColour& colours);

private:
    void Start();

    std::unique_ptr<GooFile> file_;  // outlives the document, whose stream reads it
    std::unique_ptr<PDFDoc> document_;
    std::unique_ptr<SplashOutputDev> output_;
    std::string shownPath_;
};

}  // namespace host
