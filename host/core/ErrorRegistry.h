// The texts of host error codes: a fixed set, and texts registered at run time
// (for example the messages of the document model), each given a code of its own.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "SdkTypes.h"

namespace host {

class ErrorRegistry {
public:
    ErrorRegistry();

    // The code of a text; the same text always gets the same code, so a long run
    // that hits one failure many times keeps one entry. Kept for the host's life
    // (a plug-in registers its texts once and raises them later).
    ASErrorCode Register(const std::string& text);
    // The code of a text that comes with one failure, such as the document
    // model's message naming its file. Only the most recent kTransientKept of
    // these are kept, so a long run of failing files does not grow the host.
    ASErrorCode RegisterTransient(const std::string& text);
    static constexpr std::size_t kTransientKept = 256;
    // The text of a code; unknown codes get a text that names the number.
    std::string Text(ASErrorCode code) const;

    static ErrorRegistry& Instance();

private:
    std::map<ASErrorCode, std::string> texts_;
    std::map<std::string, ASErrorCode> codesByText_;
    std::deque<ASErrorCode> transient_;  // oldest first
    ASErrorCode next_;
};

}  // namespace host
