/*
 * Builds the texts of failed document operations and holds them to kMaxText bytes. About shortens
 * the path first, from its front; the constructor then clips at the end whatever is still too
 * long, so the limit holds whichever way the error is made.
 */
#include "DocumentError.h"

#include <cerrno>
#include <cstring>

namespace host {

namespace {

std::string Clip(const std::string& text) {
    if (text.size() <= DocumentError::kMaxText) return text;
    return text.substr(0, DocumentError::kMaxText - 3) + "...";
}

}  // namespace

DocumentError::DocumentError(const std::string& text) : std::runtime_error(Clip(text)) {}

DocumentError DocumentError::About(const std::string& action, const std::string& path,
                                   const std::string& reason) {
    const std::string head = action + " ";
    const std::string tail = ": " + reason;
    std::string shown = path;
    const size_t fixed = head.size() + tail.size();
    if (fixed + shown.size() > kMaxText) {
        // With "cannot open" and "is a folder", fixed is 25, so room is 222 and 25 + 3 + 222 fills
        // exactly 250. A very long reason still leaves the path its last 16 bytes, and Clip then
        // cuts the reason's end.
        const size_t room = kMaxText > fixed + 3 + 16 ? kMaxText - fixed - 3 : 16;
        if (shown.size() > room) shown = "..." + shown.substr(shown.size() - room);
    }
    return DocumentError(head + shown + tail);
}

std::string DocumentError::ReasonFromErrno(int error) {
    switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is exceeded";
    case EFBIG: return "file too large";
    case EROFS: return "the file system is read-only";
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a folder";
    case EIO: return "input/output error";
    default: return std::strerror(error);
    }
}

}  // namespace host
