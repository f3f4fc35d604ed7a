// Code page 932 to UTF-8 through the system's own conversion tables.
#include <windows.h>

#include <vector>

#include "CodePage.h"

namespace host {

std::string Cp932ToUtf8(const std::string& text) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return text;
    // A first call without a buffer returns the size needed. The length is passed explicitly, so
    // no terminator is counted in either conversion.
    int wide = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) return text;
    std::vector<wchar_t> utf16(static_cast<std::size_t>(wide));
    MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), utf16.data(), wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace host
