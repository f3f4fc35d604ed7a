/*
 * Judges a path first by its text and then by the file system. The constructor fixes the root in
 * two forms, as spelled and with its links resolved; Refusal holds the spelled path against the
 * first and the target of a final link against the second. Between the two tests it looks at one
 * prefix of the path at a time, from the root down, and stops at the first one that settles the
 * answer. JobPath uses neither form of the root.
 */
#include "ListedPathRules.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ResolvedPath.h"
#include "SaveTemporaryName.h"
#include "Win32Api.h"

namespace {

// The full path, "." and ".." taken out of the text alone (as the job's full
// path is formed); empty when it cannot be formed.
std::string FullPath(const std::string& path) {
    if (path.empty()) return std::string();
    // Without a buffer the call returns the size with the final NUL; the second call returns the
    // length without it, so a result of needed or more means that the path did not fit.
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::string();
    std::string full(needed, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) return std::string();
    full.resize(length);
    return full;
}

std::string WithoutFinalSeparator(std::string path) {
    while (path.size() > 1 && path.back() == PATH_SEPARATOR) path.pop_back();
    return path;
}

enum class Kind { kMissing, kLink, kOther };

Kind KindOf(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::kLink : Kind::kOther;
#else
    struct stat status;
    // lstat looks at the link itself; stat would follow it and kLink would never be returned. Any
    // failure counts as missing, not only ENOENT.
    if (lstat(path.c_str(), &status) != 0) return Kind::kMissing;
    return S_ISLNK(status.st_mode) ? Kind::kLink : Kind::kOther;
#endif
}

// True when path lies below root (root itself excluded).
bool Below(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    // A root of one separator already ends in the character that the general test expects after
    // it, so "/a" would fail there.
    if (root.size() == 1 && root[0] == PATH_SEPARATOR) return path.size() > 1 && path[0] == PATH_SEPARATOR;
    // The separator after the root keeps "/data2/x" from passing as below "/data".
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == PATH_SEPARATOR;
}

}  // namespace

std::string ListedPathRules::JobPath(const std::string& path) {
    const std::string resolved = ResolvedPath(FullPath(path));
    return resolved.empty() ? path : resolved;
}

ListedPathRules::ListedPathRules(const std::string& folder)
    : root_(WithoutFinalSeparator(FullPath(folder))), resolvedRoot_(ResolvedPath(root_)) {}

std::string ListedPathRules::Refusal(const std::string& path) const {
    const std::string full = FullPath(path);
    if (!Below(full, root_)) return "listed file outside the folder: " + path;
    const size_t nameStart = full.rfind(PATH_SEPARATOR) + 1;
    if (savetemp::IsName(full.c_str() + nameStart)) return "listed file is a save's temporary file: " + path;

    // Every folder between the root and the file, then the file itself.
    size_t at = root_.size() == 1 ? 1 : root_.size() + 1;
    for (;;) {
        // With root "/d" and "/d/a/f", at starts at 3 and the steps are "/d/a", then "/d/a/f";
        // npos marks the last one.
        const size_t end = full.find(PATH_SEPARATOR, at);
        const std::string step = full.substr(0, end);
        const Kind kind = KindOf(step);
        if (kind == Kind::kMissing) return std::string();
        if (end == std::string::npos) {
            if (kind != Kind::kLink) return std::string();
            const std::string target = ResolvedPath(step);
            // A link that names nothing goes on to its job, which says so.
            if (target.empty() && errno == ENOENT) return std::string();
            // The target has its links resolved, so it is compared with the root resolved
            // likewise. If that root is empty, Below is false and the link is refused.
            if (!Below(target, resolvedRoot_)) return "link to a file outside the folder: " + path;
            return std::string();
        }
        if (kind == Kind::kLink) return "listed file reached through a linked folder: " + path;
        at = end + 1;
    }
}
