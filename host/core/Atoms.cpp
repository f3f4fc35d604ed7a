/*
 * Keeps texts in a vector whose index is the atom, and a map that finds the atom of a known text.
 */
#include "Atoms.h"

#include "HostError.h"
#include "SdkErrors.h"

namespace host {

Atoms& Atoms::Instance() {
    static Atoms atoms;
    return atoms;
}

ASAtom Atoms::FromString(const std::string& text) {
    auto found = byText_.find(text);
    if (found != byText_.end()) return found->second;
    // The index that push_back is about to fill; the first text gets 1.
    ASAtom atom = static_cast<ASAtom>(texts_.size());
    texts_.push_back(text);
    byText_.emplace(text, atom);
    return atom;
}

// The reference lasts until FromString next adds a text, since a growing vector moves its strings.
const std::string& Atoms::GetString(ASAtom atom) const {
    if (atom == ASAtomNull || atom >= texts_.size()) throw HostError(ErrBadParm, "the host never made atom " + std::to_string(atom));
    return texts_[atom];
}

}  // namespace host
