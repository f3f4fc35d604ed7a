#include "DocumentDamage.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <regex>
#include <set>

namespace host {

namespace {

enum class Outcome {
    kHarmless,           // qpdf resolved it as every reader does: secured
    kHarmlessIfDropped,  // harmless in an object that a full save leaves out
                         // (no reader looks at it); refused in a kept one
    kRefused,            // the file would need a rebuild, or qpdf changed it
};

// Whether a rebuild of the document's structure is tried for the damage.
enum class Rebuild {
    kTried,  // the structure is damaged: qpdf's reconstruction may read it
    kNever,  // a rebuild would change what the author wrote, or cannot help
};

struct Kind {
    qpdf_error_code_e code;
    const char* object;   // the object qpdf names ("object 6 0"), as a regular expression
    const char* message;  // qpdf's whole message, as a regular expression
    Outcome outcome;
    const char* meaning;  // what is wrong, in the user's words
    Rebuild rebuild = Rebuild::kTried;
};

// Every kind of qpdf warning or error that the host decides on. A warning of a
// kind not listed here refuses the document: only what is known to be
// harmless is let through.
const Kind kKinds[] = {
    // pdfTeX with hyperref writes /Author, /Title and others twice into the
    // Info dictionary. Every reader takes the last one, as qpdf does.
    {qpdf_e_damaged_pdf, ".*", "dictionary has duplicated key /\\S*; last occurrence overrides earlier ones",
     Outcome::kHarmless, "a dictionary repeats a key"},
    // A stray word inside an object: qpdf keeps it as a string, readers pass
    // over it.
    {qpdf_e_damaged_pdf, ".*", "unknown token while reading object; treating as string", Outcome::kHarmless,
     "an object holds an unknown word", Rebuild::kNever},
    // Odd tokens in a page's content: qpdf leaves the content as it is and
    // only says why it did not tidy it.
    {qpdf_e_damaged_pdf, ".*", "Bad token found while scanning content stream; .*", Outcome::kHarmless,
     "a page's content holds an unknown word"},
    // Wrong linearization hints: a full save writes new ones, or none.
    {qpdf_e_linearization, ".*", ".*", Outcome::kHarmless, "the linearization hints are wrong"},
    // Object 0 heads the table and is always free; some writers mark it in
    // use at offset 0. Nothing can refer to it. qpdf names no object then
    // (it names every other one).
    {qpdf_e_damaged_pdf, "", "object has offset 0", Outcome::kHarmless,
     "the cross-reference table's first entry is wrong"},
    // Some writers mark a deleted object as in use at offset 0. Nothing
    // refers to it, so no reader looks for it; one that is referred to is
    // lost, and readers find it again only by rebuilding the table.
    {qpdf_e_damaged_pdf, ".*", "object has offset 0", Outcome::kHarmlessIfDropped,
     "an object is not where the cross-reference table says"},
    // The table points where no object starts: the same, for any offset.
    {qpdf_e_damaged_pdf, ".*", "expected n n obj", Outcome::kHarmlessIfDropped,
     "an object is not where the cross-reference table says"},
    // An object that is cut short or runs on past its end.
    {qpdf_e_damaged_pdf, ".*", "expected endobj", Outcome::kHarmlessIfDropped, "an object is damaged"},
    // A stream whose stated length is wrong: finding its end means guessing.
    {qpdf_e_damaged_pdf, ".*", "expected endstream|/Length key in stream dictionary is not an integer",
     Outcome::kHarmlessIfDropped, "a stream's length is damaged"},
    // qpdf invents a key for a value that has none: the saved file would
    // carry a key that the author never wrote.
    {qpdf_e_damaged_pdf, ".*", "expected dictionary key but found non-name object; inserting key /\\S*",
     Outcome::kHarmlessIfDropped, "a dictionary is damaged", Rebuild::kNever},
    // Nesting deeper than any sensible document: qpdf drops the inner part.
    {qpdf_e_damaged_pdf, ".*", "ignoring excessively deeply nested data structure", Outcome::kRefused,
     "an object is nested too deeply", Rebuild::kNever},
    {qpdf_e_damaged_pdf, ".*", "loop detected resolving object \\d+ \\d+", Outcome::kRefused,
     "an object is defined by itself", Rebuild::kNever},
    // The errors that end reading at once: the structure is not there.
    {qpdf_e_damaged_pdf, ".*", "can't find PDF header", Outcome::kRefused, "the file has no PDF header",
     Rebuild::kNever},
    {qpdf_e_damaged_pdf, ".*", "can't find startxref|xref not found", Outcome::kRefused,
     "the cross-reference table is not found"},
    {qpdf_e_damaged_pdf, ".*", "invalid xref entry \\(obj=\\d+\\)|xref syntax invalid", Outcome::kRefused,
     "the cross-reference table is damaged"},
    {qpdf_e_damaged_pdf, ".*", "expected trailer dictionary|unable to find trailer dictionary.*",
     Outcome::kRefused, "the trailer is damaged"},
    {qpdf_e_damaged_pdf, ".*", "unable to find /Root dictionary", Outcome::kRefused,
     "the document has no catalog"},
    {qpdf_e_pages, ".*", ".*", Outcome::kRefused, "the page tree is damaged", Rebuild::kNever},
};

struct Compiled {
    const Kind* kind;
    std::regex object;
    std::regex message;
};

const std::vector<Compiled>& CompiledKinds() {
    static const std::vector<Compiled> compiled = [] {
        std::vector<Compiled> out;
        for (const Kind& kind : kKinds)
            out.push_back({&kind, std::regex(kind.object), std::regex(kind.message)});
        return out;
    }();
    return compiled;
}

const Kind* FindKind(const QPDFExc& e) {
    for (const Compiled& c : CompiledKinds()) {
        if (c.kind->code == e.getErrorCode() && std::regex_match(e.getObject(), c.object) &&
            std::regex_match(e.getMessageDetail(), c.message))
            return c.kind;
    }
    return nullptr;
}

// The "N G" object that qpdf names in a warning, if it names one.
bool WarnedObject(const QPDFExc& e, QPDFObjGen& object) {
    static const std::regex pattern("object (\\d+) (\\d+)");
    std::smatch match;
    const std::string& where = e.getObject();
    if (!std::regex_search(where, match, pattern)) return false;
    object = QPDFObjGen(std::stoi(match[1]), std::stoi(match[2]));
    return true;
}

std::string Reason(const std::string& meaning, const QPDFExc& e) {
    std::string detail = e.getMessageDetail();
    QPDFObjGen object;
    if (WarnedObject(e, object)) detail = object.unparse(' ') + ": " + detail;
    return meaning + " (" + detail + ")";
}

// The objects that a full save writes: everything the trailer reaches, and
// the object streams that hold them.
std::set<QPDFObjGen> KeptObjects(QPDF& qpdf) {
    std::set<QPDFObjGen> kept;
    std::vector<QPDFObjectHandle> todo{qpdf.getTrailer()};
    while (!todo.empty()) {
        QPDFObjectHandle object = todo.back();
        todo.pop_back();
        if (object.isIndirect() && !kept.insert(object.getObjGen()).second) continue;
        if (object.isStream()) {
            todo.push_back(object.getDict());
        } else if (object.isArray()) {
            for (const QPDFObjectHandle& item : object.getArrayAsVector()) todo.push_back(item);
        } else if (object.isDictionary()) {
            for (const auto& entry : object.getDictAsMap()) todo.push_back(entry.second);
        }
    }
    std::set<QPDFObjGen> streams;
    for (const auto& entry : qpdf.getXRefTable()) {
        if (entry.second.getType() == 2 && kept.count(entry.first)) {
            streams.insert(QPDFObjGen(entry.second.getObjStreamNumber(), 0));
        }
    }
    kept.insert(streams.begin(), streams.end());
    return kept;
}

}  // namespace

std::string DocumentDamage::Describe(const QPDFExc& failure, bool whileReadingStructure, bool* rebuildable) {
    const Kind* kind = FindKind(failure);
    if (rebuildable != nullptr) *rebuildable = kind == nullptr || kind->rebuild == Rebuild::kTried;
    if (kind != nullptr) return Reason(kind->meaning, failure);
    return Reason(
        whileReadingStructure ? "the cross-reference table or the trailer is damaged" : "the file is damaged",
        failure);
}

std::string DocumentDamage::Judge(QPDF& qpdf, const std::vector<QPDFExc>& warnings, bool* rebuildable) {
    bool haveKept = false;
    std::set<QPDFObjGen> kept;
    // A rebuild is tried only when none of the warnings rules it out.
    bool mayRebuild = true;
    for (const QPDFExc& warning : warnings) {
        const Kind* kind = FindKind(warning);
        if (kind != nullptr && kind->rebuild == Rebuild::kNever) mayRebuild = false;
    }
    if (rebuildable != nullptr) *rebuildable = mayRebuild;
    for (const QPDFExc& warning : warnings) {
        const Kind* kind = FindKind(warning);
        if (kind == nullptr) return Reason("the file is damaged", warning);
        if (kind->outcome == Outcome::kHarmless) continue;
        if (kind->outcome == Outcome::kHarmlessIfDropped) {
            QPDFObjGen object;
            if (WarnedObject(warning, object)) {
                if (!haveKept) kept = KeptObjects(qpdf);
                haveKept = true;
                if (!kept.count(object)) continue;
            }
        }
        return Reason(kind->meaning, warning);
    }
    return "";
}

bool DocumentDamage::RebuiltReadingIsSound(const std::vector<QPDFExc>& warnings) {
    for (const QPDFExc& warning : warnings) {
        const Kind* kind = FindKind(warning);
        if (kind != nullptr && kind->rebuild == Rebuild::kNever) return false;
    }
    return true;
}

}  // namespace host
