/*
 * Builds PDF inputs for the document tests and reads results back through programs run by Tool. A
 * FixtureFolder must exist first, since LargeImages reads images.pdf from it and writes its own
 * file there. The readers of permissions and page counts pass a program's printed output to
 * NumberAfter, so they depend on its labels.
 */
#include "DocumentTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

FixtureFolder::FixtureFolder(const std::string& base) : TempFolder("nvdoc-", base) {
    const auto made = testsupport::RunProgram({NV_TEST_BIN_DIR "/nv_make_fixtures", path()});
    // The base TempFolder is complete by now, so its destructor still runs when this throws.
    if (made.status != 0) throw std::runtime_error("nv_make_fixtures failed: " + made.err);
}

// Only the first occurrence of key is tried, and value is left untouched on false. With key
// "Pages:", the text "Pages:   12" gives 12.
bool NumberAfter(const std::string& text, const std::string& key, long long& value) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    size_t i = at + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // A lone minus sign has no digits and must not reach stoll, which would throw.
    if (i == digits) return false;
    value = std::stoll(text.substr(start, i - start));
    return true;
}

testsupport::ProgramResult Tool(const std::vector<std::string>& argv) {
    return testsupport::RunProgram(argv);
}

bool ReadPermissionWord(const std::string& path, const std::string& password, unsigned& word) {
    const auto shown = Tool({"qpdf", "--show-encryption", "--password=" + password, path});
    // The leading newline ties the match to the start of a line.
    long long p = 0;
    if (!NumberAfter(shown.out, "\nP = ", p)) return false;
    // The number may be printed signed: -8 becomes 0xFFFFFFF8.
    word = static_cast<unsigned>(p);
    return true;
}

int PageCountByPdfinfo(const std::string& path, const std::string& password) {
    std::vector<std::string> argv = {"pdfinfo"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(path);
    const auto info = Tool(argv);
    long long pages = 0;
    if (info.status != 0 || !NumberAfter(info.out, "Pages:", pages)) return -1;
    return static_cast<int>(pages);
}

std::string TextByPdftotext(const std::string& path, const std::string& password) {
    std::vector<std::string> argv = {"pdftotext"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path, "-"});
    return Tool(argv).out;
}

std::string LargeImages(const FixtureFolder& folder) {
    const std::string path = folder / "large.pdf";
    QPDF pdf;
    pdf.processFile((folder / "images.pdf").c_str());
    std::string noise(3 << 20, '\0');
    // Noise hardly compresses, so the written file stays large; the fixed seed repeats the same
    // bytes every run.
    std::mt19937 random(19);
    for (char& c : noise) c = static_cast<char>(random());
    QPDFObjectHandle padding = QPDFObjectHandle::newStream(&pdf, noise);
    // The writer drops objects that nothing refers to, so the page must hold the stream.
    QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().replaceKey("/Padding", padding);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
    return path;
}

std::vector<unsigned char> ThumbnailPalette() {
    std::vector<unsigned char> table;
    // Colour (r, g, b) lands at entry 36r + 6g + b, 216 entries in all.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) table.insert(table.end(), {static_cast<unsigned char>(51 * r),
                                                                 static_cast<unsigned char>(51 * g),
                                                                 static_cast<unsigned char>(51 * b)});
    // Multiples of 51 are left out because the cube already has those greys. These ten bring the
    // table to 678 bytes, and white fills the last 30 entries.
    for (int grey : {17, 34, 68, 85, 119, 136, 170, 187, 221, 238}) {
        table.insert(table.end(), 3, static_cast<unsigned char>(grey));
    }
    while (table.size() < 768) table.push_back(255);
    return table;
}

}  // namespace testsupport
