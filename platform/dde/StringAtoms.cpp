/*
 * Maps texts to numbered handles through two tables: byKey_ finds the number by lower-cased text,
 * byId_ holds the text and its reference count. Add and Release must change both together. There
 * is no lock here.
 */
#include "StringAtoms.h"

#include <cctype>

namespace platform::dde {

std::string StringAtoms::Key(const std::string& text) {
    std::string key;
    key.reserve(text.size());
    for (char c : text) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

HSZ StringAtoms::Add(const std::string& text) {
    if (text.empty() || text.size() > kMaxLength) return nullptr;
    std::string key = Key(text);
    auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        // Adding "Mail" and then "MAIL" gives the same handle with two references, and its text
        // stays "Mail".
        ++byId_[found->second].refs;
        return reinterpret_cast<HSZ>(found->second);
    }
    uintptr_t id = next_++;
    byId_[id] = Atom{text, 1};
    byKey_[key] = id;
    return reinterpret_cast<HSZ>(id);
}

bool StringAtoms::Release(HSZ hsz) {
    auto it = byId_.find(reinterpret_cast<uintptr_t>(hsz));
    if (it == byId_.end()) return false;
    if (--it->second.refs == 0) {
        // The key is computed from the atom's text, so this must come before the atom is erased.
        byKey_.erase(Key(it->second.text));
        byId_.erase(it);
    }
    return true;
}

bool StringAtoms::Text(HSZ hsz, std::string* text) const {
    auto it = byId_.find(reinterpret_cast<uintptr_t>(hsz));
    if (it == byId_.end()) return false;
    *text = it->second.text;
    return true;
}

}  // namespace platform::dde
