// The string handles of one DDE instance: atoms that compare case-insensitively
// and keep the text as it was first given, counted by reference.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "posix/Win32Dde.h"

namespace platform::dde {

class StringAtoms {
public:
    // Longest text an atom holds, as for the system's atoms.
    static constexpr size_t kMaxLength = 255;

    // The handle of the text (a new one, or one more reference to the existing
    // one); null when the text is empty or too long.
    HSZ Add(const std::string& text);
    // Drops one reference; false for a handle this table does not hold.
    bool Release(HSZ hsz);
    // The text of a handle; false for a handle this table does not hold.
    bool Text(HSZ hsz, std::string* text) const;

private:
    struct Atom {
        std::string text;
        unsigned refs;
    };
    static std::string Key(const std::string& text);
    std::map<uintptr_t, Atom> byId_;
    std::map<std::string, uintptr_t> byKey_;
    uintptr_t next_ = 1;
};

}  // namespace platform::dde
