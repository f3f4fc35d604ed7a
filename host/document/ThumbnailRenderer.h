#pragma once

#include <memory>
#include <string>
#include <vector>

class GlobalParamsIniter;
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

// Draws the pages of a document (held in memory by the caller) with Poppler
// at an eighth of their size at 72 dpi, at least one pixel either way, as
// pdftoppm does. One renderer serves all pages, so fonts are loaded once.
class ThumbnailRenderer {
public:
    // shownPath names the document in error texts.
    ThumbnailRenderer(const char* data, size_t size, const std::string& shownPath);
    ~ThumbnailRenderer();

    ThumbnailRenderer(const ThumbnailRenderer&) = delete;
    ThumbnailRenderer& operator=(const ThumbnailRenderer&) = delete;

    int PageCount() const;
    Thumbnail Render(int pageIndex, NearestColour& colours);

private:
    std::unique_ptr<GlobalParamsIniter> poppler_;  // Poppler's settings, shared and counted
    std::unique_ptr<PDFDoc> document_;
    std::unique_ptr<SplashOutputDev> output_;
    std::string shownPath_;
};

}  // namespace host
