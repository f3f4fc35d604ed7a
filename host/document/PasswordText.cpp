#include "PasswordText.h"

#include <iconv.h>
#include <stringprep.h>
#include <string.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace host {

namespace {

void Wipe(std::string& text) {
    if (!text.empty()) explicit_bzero(&text[0], text.size());
    text.clear();
}

// Converts with iconv; false when the input is not valid in the source code
// page (output wiped).
bool Convert(const char* from, const std::string& in, std::string* out) {
    out->clear();
    if (in.empty()) return true;
    iconv_t converter = iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("the code page ") + from + " is not available");
    // Four bytes of UTF-8 at most for each input byte.
    out->assign(in.size() * 4, '\0');
    char* inBytes = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outBytes = &(*out)[0];
    size_t outLeft = out->size();
    const bool converted = iconv(converter, &inBytes, &inLeft, &outBytes, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    if (!converted || inLeft != 0) {
        Wipe(*out);
        return false;
    }
    std::string result(out->data(), out->size() - outLeft);
    Wipe(*out);
    *out = std::move(result);
    return true;
}

std::string ToUtf8(const std::string& hostText) {
    std::string utf8;
    if (Convert("UTF-8", hostText, &utf8)) return utf8;
    // Windows-1252 leaves five bytes undefined: take them as Latin-1 (the C1
    // controls), so that every byte string has one reading.
    if (Convert("WINDOWS-1252", hostText, &utf8)) return utf8;
    if (Convert("ISO-8859-1", hostText, &utf8)) return utf8;
    throw std::runtime_error("a password cannot be read in the host's code page");
}

}  // namespace

std::string PreparePassword(const std::string& hostText) {
    std::string utf8 = ToUtf8(hostText);
    std::string prepared;
    char* out = nullptr;
    // Unassigned code points are allowed, as for a query: readers accept them.
    if (stringprep_profile(utf8.c_str(), &out, "SASLprep", static_cast<Stringprep_profile_flags>(0)) ==
            STRINGPREP_OK &&
        out != nullptr) {
        prepared = out;
    } else {
        prepared = utf8;
    }
    if (out != nullptr) {
        explicit_bzero(out, strlen(out));
        std::free(out);
    }
    Wipe(utf8);
    if (prepared.size() > kMaxPasswordBytes) {
        explicit_bzero(&prepared[kMaxPasswordBytes], prepared.size() - kMaxPasswordBytes);
        prepared.resize(kMaxPasswordBytes);
    }
    return prepared;
}

}  // namespace host
