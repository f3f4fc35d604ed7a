/*
 * Converts code page 932 text to UTF-8 with iconv, one buffer at a time.
 */
#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace host {

std::string Cp932ToUtf8(const std::string& text) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    // Without a converter the text comes back unconverted.
    if (converter == reinterpret_cast<iconv_t>(-1)) return text;

    std::string out;
    std::vector<char> buffer(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outAt = buffer.data();
        std::size_t outLeft = buffer.size();
        // iconv advances the pointers and counts itself. E2BIG only means a full buffer, so the
        // loop continues with an emptied one.
        std::size_t result = iconv(converter, &in, &inLeft, &outAt, &outLeft);
        out.append(buffer.data(), outAt);
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte that does not convert
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return out;
}

}  // namespace host
