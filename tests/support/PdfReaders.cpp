/*
 * Tries one password on one PDF in several independent readers and reports which of them opened
 * it. OpenInReaders runs them one after another, each helper adds its verdicts to one shared list,
 * and the two public functions run that whole set and turn the list into a string of refusals or
 * of successes. The command-line tools run through RunProgram with a limit of 120 seconds, while
 * poppler-cpp runs inside this process. A reader that cannot take the password adds no verdict, so
 * it appears in neither string.
 */
#include "support/PdfReaders.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <vector>

#include "support/RunProgram.h"

extern char** environ;

namespace testsupport {

namespace {

const size_t kPopplerToolBytes = 32;
const size_t kPasswordBytes = 127;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Taking each byte as unsigned keeps one above 0x7F from giving a negative index. The high
    // half comes first: byte 0xC3 becomes "c3".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The last line a refusing reader printed, for the message.
std::string LastWords(const ProgramResult& result) {
    // Standard output is used only when standard error is empty.
    std::string text = result.err.empty() ? result.out : result.err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // With the trailing line breaks gone, the last break left stands before the last line that has
    // text: "a\nb\n" gives "b".
    const size_t line = text.rfind('\n');
    if (line != std::string::npos) text = text.substr(line + 1);
    return "status " + std::to_string(result.status) + (text.empty() ? "" : ", " + text.substr(0, 120));
}

// said is filled for successes too, so it means something only where opened is false.
struct Verdict {
    std::string reader;
    bool opened;
    std::string said;
};
using Verdicts = std::vector<Verdict>;

void Note(Verdicts& verdicts, const char* reader, bool opened, const std::string& said = "") {
    verdicts.push_back({reader, opened, said});
}

// The program shows text on its standard output with status 0.
void ExpectText(Verdicts& verdicts, const char* reader, const ProgramResult& result,
                const std::string& text) {
    // Status 0 alone does not count: a program that ends well without showing the text has
    // refused.
    Note(verdicts, reader, result.status == 0 && result.out.find(text) != std::string::npos,
         LastWords(result));
}

void Qpdf(Verdicts& verdicts, const std::string& path, const std::string& password, PasswordRole role) {
    const ProgramResult shown =
        RunProgram({"qpdf", "--show-encryption", "--password=" + password, path}, 120);
    // qpdf names the role the password matched, so a password that opens the file in the other
    // role only is still a refusal here.
    const std::string said = role == PasswordRole::kOwner ? "Supplied password is owner password"
                                                          : "Supplied password is user password";
    Note(verdicts, "qpdf", shown.status == 0 && shown.out.find(said) != std::string::npos, LastWords(shown));
}

void Poppler(Verdicts& verdicts, const std::string& path, const std::string& password, PasswordRole role,
             const std::string& text) {
    const bool owner = role == PasswordRole::kOwner;
    // The limit is in bytes, not characters. A password of exactly 32 bytes still goes to both
    // tools; one of 33 leaves poppler-cpp as the only Poppler verdict.
    if (password.size() <= kPopplerToolBytes) {
        const std::string option = owner ? "-opw" : "-upw";
        ExpectText(verdicts, "pdftotext", RunProgram({"pdftotext", option, password, path, "-"}, 120), text);
        // pdfinfo prints no page text, so its page count line serves as the sign that the file
        // opened.
        ExpectText(verdicts, "pdfinfo", RunProgram({"pdfinfo", option, password, path}, 120), "Pages:");
    }
    const std::string cut = password.substr(0, kPasswordBytes);
    // The owner password is the second argument and the user password the third. The role not
    // asked for stays empty.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file(path, owner ? cut : std::string(), owner ? std::string() : cut));
    // A wrong password can give a document that exists but is still locked, so a null check alone
    // would not do.
    if (!document || document->is_locked()) {
        Note(verdicts, "poppler-cpp", false, "not opened");
        return;
    }
    std::unique_ptr<poppler::page> page(document->create_page(0));
    // A page that cannot be made gives empty bytes, in which no non-empty text is found.
    const poppler::byte_array shown = page ? page->text().to_utf8() : poppler::byte_array();
    Note(verdicts, "poppler-cpp", std::string(shown.begin(), shown.end()).find(text) != std::string::npos,
         "no such text on the first page");
}

void Pdfjs(Verdicts& verdicts, const std::string& path, const std::string& password,
           const std::string& text) {
    if (!IsUtf8(password)) return;
    ProgramOptions options;
    options.timeoutSeconds = 120;
    // A list that is not empty replaces the child's whole environment, so this process's own
    // entries have to be copied in first.
    for (char** entry = environ; *entry != nullptr; ++entry) options.environment.push_back(*entry);
    // In hex the value is plain ASCII whatever characters the password holds.
    options.environment.push_back("NV_PASSWORD_HEX=" + Hex(password));
    ExpectText(verdicts, "pdf.js",
               RunProgram({"node", NV_SOURCE_DIR "/tests/readers/open-with-pdfjs.js", path}, options), text);
}

Verdicts OpenInReaders(const std::string& path, const std::string& password, PasswordRole role,
                       const std::string& text) {
    // The order of the calls below is the order in which the readers appear in the strings
    // returned.
    Verdicts verdicts;
    Qpdf(verdicts, path, password, role);
    Poppler(verdicts, path, password, role, text);
    ExpectText(verdicts, "mutool",
               RunProgram({"mutool", "draw", "-p", password, "-F", "txt", "-o", "-", path, "1"}, 120), text);
    if (IsUtf8(password))
        ExpectText(
            verdicts, "ghostscript",
            RunProgram({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-",
                        "-dFirstPage=1", "-dLastPage=1", "-sPDFPassword=" + password, path},
                       120),
            text);
    Pdfjs(verdicts, path, password, text);
    return verdicts;
}

}  // namespace

std::string ReadersThatRefuse(const std::string& path, const std::string& password, PasswordRole role,
                              const std::string& text) {
    std::string refused;
    for (const Verdict& verdict : OpenInReaders(path, password, role, text))
        if (!verdict.opened) refused += " " + verdict.reader + ": " + verdict.said + ";";
    return refused;
}

std::string ReadersThatOpen(const std::string& path, const std::string& password, PasswordRole role,
                            const std::string& text) {
    std::string opened;
    for (const Verdict& verdict : OpenInReaders(path, password, role, text))
        if (verdict.opened) opened += " " + verdict.reader;
    return opened;
}

// Reads one sequence at a time: the lead byte gives its length, its first bits and the least code
// point that needs that length. Empty input is valid.
bool IsUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        unsigned long point = 0;
        unsigned long least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // For C3 A9 the lead leaves 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
            length = 2, point = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, least = 0x10000;
        } else {
            // A continuation byte (80 to BF) where a lead belongs, or a byte from F8 up.
            return false;
        }
        // A sequence cut off by the end of the input. This has to come before the loop, which
        // reads up to length - 1 bytes past the lead.
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 that two bytes need; ED A0 80 gives the surrogate
        // 0xD800; F4 90 80 80 gives 0x110000, past the last code point.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace testsupport
