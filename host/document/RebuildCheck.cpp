/*
 * Reads the same document twice through Poppler, once from the original bytes and once from the
 * rebuilt ones, and reports the first point where the readings part. Cheap comparisons come first:
 * whether each loads, then the page counts, then text page by page, and rendering only where the
 * text is blank. The first difference ends the check, so later pages go unread.
 */
#include "RebuildCheck.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>

namespace host {

namespace {

// Low enough to be quick, fine enough to show a missing or moved drawing.
constexpr double kDrawingDpi = 18.0;

// Poppler reports the damage it works around on stderr; the check has its own texts.
void IgnorePopplerMessage(const std::string&, void*) {}

std::unique_ptr<poppler::document> Read(const std::string& bytes) {
    poppler::set_debug_error_function(IgnorePopplerMessage, nullptr);
    // Poppler reads the bytes in place, so the caller's string must outlive the returned document.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    // A document that still wants a password counts as unreadable, so callers have one null case
    // to test.
    if (document && document->is_locked()) document.reset();
    return document;
}

std::string Text(const poppler::page& page) {
    const poppler::byte_array text = page.text().to_utf8();
    return std::string(text.begin(), text.end());
}

bool HasText(const std::string& text) { return text.find_first_not_of(" \t\r\n\f") != std::string::npos; }

std::string Drawing(const poppler::page& page) {
    poppler::page_renderer renderer;
    const poppler::image image = renderer.render_page(&page, kDrawingDpi, kDrawingDpi);
    if (!image.is_valid()) return std::string();
    // The size goes in front so that equal bytes in another shape still differ. A page of 612 by
    // 792 points at 18 dpi starts with "153x198:".
    return std::to_string(image.width()) + "x" + std::to_string(image.height()) + ":" +
           std::string(image.const_data(), static_cast<size_t>(image.bytes_per_row()) * image.height());
}

}  // namespace

std::string RebuildCheck::Disagreement(const std::string& original, const std::string& rebuilt) {
    const std::unique_ptr<poppler::document> before = Read(original);
    if (!before) return "Poppler cannot read the original";
    const std::unique_ptr<poppler::document> after = Read(rebuilt);
    if (!after) return "Poppler cannot read the repaired document";
    // Equal counts make every index of the loop below valid in both documents.
    if (before->pages() != after->pages()) {
        return "Poppler reads " + std::to_string(before->pages()) + " pages, the repaired document has " +
               std::to_string(after->pages());
    }
    for (int i = 0; i < before->pages(); ++i) {
        const std::unique_ptr<poppler::page> a(before->create_page(i));
        const std::unique_ptr<poppler::page> b(after->create_page(i));
        const std::string where = "page " + std::to_string(i + 1) + ": ";
        if (!a || !b) return where + "Poppler cannot read it";
        const std::string text = Text(*a);
        if (text != Text(*b)) return where + "the text differs";
        if (!HasText(text) && Drawing(*a) != Drawing(*b)) return where + "the page is drawn differently";
    }
    return "";
}

}  // namespace host
