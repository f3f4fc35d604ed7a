#pragma once

#include <memory>
#include <string>
#include <vector>

namespace poppler {
class document;
}

namespace host {

class NearestColour;

// A page drawn small, each pixel an index into a colour table.
struct Thumbnail {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> indices;  // width * height, row by row
};

// Draws the pages of a document (held in memory by the caller) with Poppler
// at an eighth of their size at 72 dpi, at least one pixel either way.
class ThumbnailRenderer {
public:
    // shownPath names the document in error texts.
    ThumbnailRenderer(const char* data, size_t size, const std::string& shownPath);
    ~ThumbnailRenderer();

    int PageCount() const;
    Thumbnail Render(int pageIndex, NearestColour& colours) const;

private:
    std::unique_ptr<poppler::document> document_;
    std::string shownPath_;
};

}  // namespace host
