// Atoms: small numbers that stand for texts, the same text always the same atom.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "SdkTypes.h"

namespace host {

class Atoms {
public:
    ASAtom FromString(const std::string& text);
    // Throws HostError for an atom that was never given out.
    const std::string& GetString(ASAtom atom) const;

    static Atoms& Instance();

private:
    std::unordered_map<std::string, ASAtom> byText_;
    std::vector<std::string> texts_{std::string()};  // atom 0 is ASAtomNull
};

}  // namespace host
