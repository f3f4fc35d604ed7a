/*
 * Reads a whole list into memory, picks its separator from the content and splits it into entries;
 * ListedPath then places a relative entry under a folder. The text is read in full first because a
 * NUL at its very end still decides how the start is split.
 */
#include "ListedFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "Win32Api.h"

namespace {

bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
    // A drive's folder ("C:\...") or a share ("\\server\...").
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
#else
    return !path.empty() && path[0] == '/';
#endif
}

void Split(const std::string& text, char end, bool dropReturns, std::vector<std::string>* entries) {
    size_t start = 0;
    while (start < text.size()) {
        // With line feeds as the end, "a\r\n\nb" gives "a" and "b": the return is cut, the empty
        // line skipped, and the last entry needs no end of its own.
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        size_t length = stop - start;
        if (dropReturns && length > 0 && text[start + length - 1] == '\r') --length;
        if (length > 0) entries->push_back(text.substr(start, length));
        start = stop + 1;
    }
}

}  // namespace

bool ReadFileList(const char* name, std::vector<std::string>* entries, std::string* problem) {
    std::string text;
    if (std::strcmp(name, "-") == 0) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            *problem = "standard input: cannot be read";
            return false;
        }
    } else {
        std::ifstream in(name, std::ios::in | std::ios::binary);
        if (!in) {
            *problem = std::string(name) + ": " + std::strerror(errno);
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            *problem = std::string(name) + ": cannot be read";
            return false;
        }
    }
    const bool nulEnded = text.find('\0') != std::string::npos;
    // In a NUL-ended list, line feeds and carriage returns are part of the names and are kept.
    Split(text, nulEnded ? '\0' : '\n', !nulEnded, entries);
    return true;
}

std::string ListedPath(const std::string& folder, const std::string& entry) {
    // With an empty folder the entry stays relative; a separator put before it would make it start
    // at the root.
    if (IsAbsolute(entry) || folder.empty()) return entry;
    return folder.back() == PATH_SEPARATOR ? folder + entry : folder + PATH_SEPARATOR + entry;
}
