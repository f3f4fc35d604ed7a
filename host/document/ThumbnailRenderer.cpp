#include "ThumbnailRenderer.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/gfile.h>
#include <splash/SplashBitmap.h>

#include <algorithm>

#include "BufferedFileStream.h"
#include "DocumentError.h"
#include "NearestColour.h"

namespace host {

namespace {

constexpr double kThumbnailDpi = 72.0 / 8.0;
constexpr const char* kAction = "cannot make thumbnails for";

// Poppler reports damage it works around on stderr; the host has its own texts.
void IgnorePopplerMessage(ErrorCategory, Goffset, const char*) {}

// Poppler's settings, made once for the host and kept to its end: with them
// stay the font look-ups they have cached, which every document would
// otherwise repeat.
void SetUpPopplerOnce() {
    static GlobalParamsIniter poppler(IgnorePopplerMessage);
}

}  // namespace

ThumbnailRenderer::ThumbnailRenderer(int fd, const std::string& shownPath) : shownPath_(shownPath) {
    file_ = GooFile::open(fd);  // closes fd when it goes
    SetUpPopplerOnce();
    // The document owns the stream; the stream reads the file in place.
    document_ =
        std::make_unique<PDFDoc>(new BufferedFileStream(file_.get(), 0, false, file_->size(), Object(objNull)));
    Start();
}

ThumbnailRenderer::ThumbnailRenderer(const char* data, size_t size, const std::string& shownPath)
    : shownPath_(shownPath) {
    SetUpPopplerOnce();
    // The stream reads the caller's bytes in place; the document owns the stream.
    document_ = std::make_unique<PDFDoc>(new MemStream(data, 0, static_cast<Goffset>(size), Object(objNull)));
    Start();
}

void ThumbnailRenderer::Start() {
    if (!document_->isOk()) {
        throw DocumentError::About(kAction, shownPath_,
                                   document_->getErrorCode() == errEncrypted ? "a password is needed"
                                                                             : "the pages cannot be read");
    }
    SplashColor paper = {255, 255, 255};
    output_ = std::make_unique<SplashOutputDev>(splashModeRGB8, 4, false, paper);
    output_->setFontAntialias(true);
    output_->setVectorAntialias(true);
    output_->startDoc(document_.get());
}

ThumbnailRenderer::~ThumbnailRenderer() = default;

int ThumbnailRenderer::PageCount() const {
    return document_->getNumPages();
}

Thumbnail ThumbnailRenderer::Render(int pageIndex, NearestColour& colours) {
    const int page = pageIndex + 1;  // Poppler counts pages from 1
    const std::string pageText = "page " + std::to_string(page) + " of " + shownPath_;

    // A resolution that leaves at least one pixel on the page's shorter side.
    const double shorter = std::min(document_->getPageCropWidth(page), document_->getPageCropHeight(page));
    double dpi = kThumbnailDpi;
    if (shorter > 0 && shorter * dpi / 72.0 < 1.0) dpi = 72.0 / shorter;

    document_->displayPage(output_.get(), page, dpi, dpi, 0, false, true, false);
    SplashBitmap* bitmap = output_->getBitmap();
    if (bitmap == nullptr || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0 ||
        bitmap->getMode() != splashModeRGB8) {
        throw DocumentError::About(kAction, pageText, "the page cannot be drawn");
    }

    Thumbnail thumbnail;
    thumbnail.width = bitmap->getWidth();
    thumbnail.height = bitmap->getHeight();
    thumbnail.indices.resize(static_cast<size_t>(thumbnail.width) * thumbnail.height);
    // Rows of red, green, blue bytes, each row padded to its own length.
    const unsigned char* rows = bitmap->getDataPtr();
    unsigned char* out = thumbnail.indices.data();
    for (int y = 0; y < thumbnail.height; ++y) {
        const unsigned char* pixel = rows + static_cast<ptrdiff_t>(y) * bitmap->getRowSize();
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
