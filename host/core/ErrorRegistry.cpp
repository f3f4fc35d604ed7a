/*
 * Maps error codes to texts, and run-time texts back to their codes. Both ways of registering
 * share codesByText_, so a text still held there keeps its code whichever way it came.
 * RegisterTransient also queues each new code in transient_, whose entries are present in both
 * maps; dropping the oldest relies on that.
 */
#include "ErrorRegistry.h"

#include <algorithm>

#include "SdkErrors.h"

namespace host {

// The fixed texts go into texts_ only, so registering one of them at run time gives it a second
// code.
ErrorRegistry::ErrorRegistry() : next_(ErrRuntimeFirst) {
    texts_ = {
        {ErrNoError, "No error"},
        {ErrGeneral, "General error"},
        {ErrNoMemory, "Out of memory"},
        {ErrBadParm, "Bad parameter"},
        {ErrNotImplemented, "Not implemented"},
        {ErrBadSelector, "Bad selector"},
        {ErrFileNotFound, "File not found"},
        {ErrFileIO, "File input/output error"},
        {ErrFileAccess, "Access denied"},
        {ErrBadPDF, "The file is damaged or is not a PDF document"},
        {ErrNeedPassword, "The document is protected by a password"},
        {ErrNotPermitted, "The document's security does not permit this operation"},
    };
}

ErrorRegistry& ErrorRegistry::Instance() {
    static ErrorRegistry registry;
    return registry;
}

ASErrorCode ErrorRegistry::Register(const std::string& text) {
    auto found = codesByText_.find(text);
    if (found != codesByText_.end()) {
        // A text registered for good is no longer one of the transient ones.
        auto transient = std::find(transient_.begin(), transient_.end(), found->second);
        if (transient != transient_.end()) transient_.erase(transient);
        return found->second;
    }
    // next_ only rises, so the code of a dropped text is not given to another.
    ASErrorCode code = next_++;
    texts_[code] = text;
    codesByText_[text] = code;
    return code;
}

ASErrorCode ErrorRegistry::RegisterTransient(const std::string& text) {
    auto found = codesByText_.find(text);
    if (found != codesByText_.end()) return found->second;
    ASErrorCode code = Register(text);
    transient_.push_back(code);
    // The 257th transient code pushes out the first. A repeated text returned above without moving
    // up the queue.
    if (transient_.size() > kTransientKept) {
        auto oldest = texts_.find(transient_.front());
        // The text is the key here, so this comes before its entry in texts_ is erased.
        codesByText_.erase(oldest->second);
        texts_.erase(oldest);
        transient_.pop_front();
    }
    return code;
}

std::string ErrorRegistry::Text(ASErrorCode code) const {
    auto found = texts_.find(code);
    if (found != texts_.end()) return found->second;
    return "Unknown error (code " + std::to_string(code) + ")";
}

}  // namespace host
