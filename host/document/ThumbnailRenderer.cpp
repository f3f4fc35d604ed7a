#include "ThumbnailRenderer.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>

#include "DocumentError.h"
#include "NearestColour.h"

namespace host {

namespace {

constexpr double kThumbnailDpi = 72.0 / 8.0;
constexpr const char* kAction = "cannot make thumbnails for";

// Poppler reports damage it repairs on its own on stderr; the host has its own texts.
void IgnorePopplerMessage(const std::string&, void*) {}

void SilencePoppler() {
    static const bool done = [] {
        poppler::set_debug_error_function(IgnorePopplerMessage, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

ThumbnailRenderer::ThumbnailRenderer(const char* data, size_t size, const std::string& shownPath)
    : shownPath_(shownPath) {
    SilencePoppler();
    if (size > static_cast<size_t>(INT_MAX)) throw DocumentError::About(kAction, shownPath_, "the file is too large");
    document_.reset(poppler::document::load_from_raw_data(data, static_cast<int>(size)));
    if (!document_) throw DocumentError::About(kAction, shownPath_, "the pages cannot be read");
    if (document_->is_locked()) throw DocumentError::About(kAction, shownPath_, "a password is needed");
}

ThumbnailRenderer::~ThumbnailRenderer() = default;

int ThumbnailRenderer::PageCount() const {
    return document_->pages();
}

Thumbnail ThumbnailRenderer::Render(int pageIndex, NearestColour& colours) const {
    const std::string pageText = "page " + std::to_string(pageIndex + 1) + " of";
    std::unique_ptr<poppler::page> page(document_->create_page(pageIndex));
    if (!page) throw DocumentError::About(kAction, pageText + " " + shownPath_, "the page cannot be read");

    // A resolution that leaves at least one pixel on the page's shorter side.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    const double shorter = std::min(box.width(), box.height());
    double dpi = kThumbnailDpi;
    if (shorter > 0 && shorter * dpi / 72.0 < 1.0) dpi = 72.0 / shorter;

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_rgb24);
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
        throw DocumentError::About(kAction, pageText + " " + shownPath_, "the page cannot be drawn");
    }

    Thumbnail thumbnail;
    thumbnail.width = image.width();
    thumbnail.height = image.height();
    thumbnail.indices.resize(static_cast<size_t>(thumbnail.width) * thumbnail.height);
    // Rows of red, green, blue bytes, each row padded to its own length.
    const auto* rows = reinterpret_cast<const unsigned char*>(image.const_data());
    unsigned char* out = thumbnail.indices.data();
    for (int y = 0; y < thumbnail.height; ++y) {
        const unsigned char* pixel = rows + static_cast<size_t>(y) * image.bytes_per_row();
        for (int x = 0; x < thumbnail.width; ++x, pixel += 3) {
            *out++ = colours.IndexOf(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
        }
    }
    return thumbnail;
}

}  // namespace host

// Leak checking (sanitizer builds): fontconfig, which Poppler asks for the
// standard fonts, keeps a few allocations of its own for the life of the
// process. They are not ours and not growing; this tells the checker so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
