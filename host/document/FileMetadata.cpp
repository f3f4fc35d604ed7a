/*
 * Carries the owner, group, extended attributes and mode of an original file over to its
 * replacement, both reached through open descriptors. KeepMetadata runs the steps in a fixed
 * order, and the first that fails throws a DocumentError, mostly naming what could not be kept.
 * Steps already done are not undone, so after a throw the replacement may carry only part of the
 * metadata.
 */
#include "FileMetadata.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "DocumentError.h"

namespace host {

namespace {

constexpr const char* kAction = "cannot save";
constexpr const char kAccessAcl[] = "system.posix_acl_access";

// Falls back to the bare number when the id has no entry or the lookup fails, so the error text
// can still name the owner.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

[[noreturn]] void CannotKeep(const std::string& path, const std::string& what) {
    throw DocumentError::About(kAction, path, "cannot keep the file's " + what);
}

std::string AttributeText(const std::string& name) {
    if (name == kAccessAcl) return "access control list";
    return "extended attribute " + name;
}

// The names of a file's extended attributes; none where the file system has none.
std::vector<std::string> AttributeNames(int fd, const std::string& path) {
    // The first call, with size 0, asks how much room the list needs, and the second fetches it. A
    // list that grew between the two gives ERANGE and starts over; one that shrank only makes got
    // smaller.
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            throw DocumentError::About(
                kAction, path,
                "cannot read the file's extended attributes (" + DocumentError::ReasonFromErrno(errno) + ")");
        }
        if (size == 0) return {};
        std::vector<char> list(static_cast<size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) {
            throw DocumentError::About(
                kAction, path,
                "cannot read the file's extended attributes (" + DocumentError::ReasonFromErrno(errno) + ")");
        }
        std::vector<std::string> names;
        // Each name ends in a zero byte. For "user.a" and "user.bc" got is 15, and at goes 0, 7,
        // 15.
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            std::string name(&list[at]);
            at += name.size() + 1;
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }
}

// False with errno set when the value cannot be read (ENODATA: the
// attribute went away meanwhile).
bool AttributeValue(int fd, const std::string& name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) break;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            // The value may have shrunk since its size was asked, so the length becomes what was
            // really read.
            value.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) break;
    }
    return false;
}

void KeepOwner(const struct stat& original, int replacement, const std::string& path) {
    struct stat now;
    if (::fstat(replacement, &now) != 0)
        throw DocumentError::About(kAction, path, DocumentError::ReasonFromErrno(errno));
    // Owner and group change in separate calls, -1 leaving the other id alone, so a failure names
    // the one that was refused. An id that already matches makes no call, so a user without the
    // right to change owners can still save a file of their own.
    if (now.st_uid != original.st_uid &&
        ::fchown(replacement, original.st_uid, static_cast<gid_t>(-1)) != 0) {
        CannotKeep(path, "owner " + UserName(original.st_uid));
    }
    if (now.st_gid != original.st_gid &&
        ::fchown(replacement, static_cast<uid_t>(-1), original.st_gid) != 0) {
        CannotKeep(path, "group " + GroupName(original.st_gid));
    }
}

void KeepAttributes(int original, int replacement, const std::string& path) {
    const std::vector<std::string> names = AttributeNames(original, path);
    std::vector<char> value;
    for (const std::string& name : names) {
        if (!AttributeValue(original, name, value)) {
            // An attribute removed since the names were listed leaves nothing to copy. Any other
            // failure stops the save, as the attribute would otherwise be lost without a word.
            if (errno == ENODATA) continue;
            CannotKeep(path, AttributeText(name));
        }
        // Flags of 0 create the attribute or replace one that the new file already has.
        if (::fsetxattr(replacement, name.c_str(), value.data(), value.size(), 0) != 0) {
            CannotKeep(path, AttributeText(name));
        }
    }
    // An access control list the new file took from its folder's default
    // list, which the old file did not have, goes.
    if (std::find(names.begin(), names.end(), kAccessAcl) == names.end() &&
        ::fremovexattr(replacement, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // ENODATA and ENOTSUP mean that there was no list to remove, so they do not lead here.
        CannotKeep(path, AttributeText(kAccessAcl));
    }
}

}  // namespace

void KeepMetadata(int original, int replacement, const std::string& shownPath) {
    struct stat status;
    if (::fstat(original, &status) != 0) {
        throw DocumentError::About(kAction, shownPath, DocumentError::ReasonFromErrno(errno));
    }
    // The owner first: a change of owner clears the set-id bits of the mode.
    KeepOwner(status, replacement, shownPath);
    // Setting an access control list rewrites the permission bits, so the attributes are copied
    // before fchmod sets the final mode.
    KeepAttributes(original, replacement, shownPath);
    // The mode last; with an access control list it also sets the list's mask,
    // which the old file's group bits are.
    if (::fchmod(replacement, status.st_mode & 07777) != 0) CannotKeep(shownPath, "mode");
}

}  // namespace host
