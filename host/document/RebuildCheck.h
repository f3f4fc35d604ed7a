#pragma once

#include <string>

namespace host {

// The check that a document rebuilt by qpdf is the document its readers see:
// Poppler's reading of the original file (with whatever repair Poppler makes
// of it itself) and Poppler's reading of the rebuilt document as written out
// give the same number of pages and, page by page, the same text; a page
// with no text is drawn at low resolution in both, and the two drawings must
// be the same.
class RebuildCheck {
public:
    // "" when the two readings agree; else where they part ("page 2: the text
    // differs"), or that Poppler cannot read one of them.
    static std::string Disagreement(const std::string& original, const std::string& rebuilt);
};

}  // namespace host
