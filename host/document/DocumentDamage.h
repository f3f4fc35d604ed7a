#pragma once

#include <string>
#include <vector>

class QPDF;
class QPDFExc;

namespace host {

// What qpdf's warnings and errors mean for a document that the host opens
// with no repair. qpdf resolves some faults the way every reader does (a
// repeated dictionary key, where the last one counts); those are harmless.
// Others need the file's structure rebuilt: rebuildable tells whether a
// rebuild is tried for them (it is not where qpdf would invent a key, read an
// unknown word as a string, drop deep nesting or a loop, or where the page
// tree itself is wrong).
class DocumentDamage {
public:
    // The reason shown for a document that qpdf could not read at all: the
    // user's words for what is wrong, qpdf's own detail after them.
    // whileReadingStructure tells that the failure came while qpdf read the
    // cross-reference table and the trailer, before any object.
    static std::string Describe(const QPDFExc& failure, bool whileReadingStructure,
                                bool* rebuildable = nullptr);

    // The reason for refusing a document that qpdf read with these warnings,
    // or "" when every warning is harmless. qpdf is the document they came
    // from; it tells which objects a full save keeps.
    static std::string Judge(QPDF& qpdf, const std::vector<QPDFExc>& warnings, bool* rebuildable = nullptr);

    // Whether qpdf's reading with its reconstruction, which gave these
    // warnings, may stand for the document: not when it invented a key, read
    // an unknown word as a string, or dropped nesting or a loop.
    static bool RebuiltReadingIsSound(const std::vector<QPDFExc>& warnings);
};

}  // namespace host
