// The texts of host error codes: a fixed set, and texts registered at run time
// (for example the messages of the document model), each given a code of its own.
#pragma once

#include <map>
#include <string>

#include "SdkTypes.h"

namespace host {

class ErrorRegistry {
public:
    ErrorRegistry();

    // The code of a text; the same text always gets the same code, so a long run
    // that hits one failure many times keeps one entry.
    ASErrorCode Register(const std::string& text);
    // The text of a code; unknown codes get a text that names the number.
    std::string Text(ASErrorCode code) const;

    static ErrorRegistry& Instance();

private:
    std::map<ASErrorCode, std::string> texts_;
    std::map<std::string, ASErrorCode> codesByText_;
    ASErrorCode next_;
};

}  // namespace host
