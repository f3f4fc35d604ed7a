/*
 * Takes the identifying fields out of a stat result and compares two such snapshots. SameFile
 * needs only device and inode; Unchanged adds the size and both times, compared down to their
 * nanoseconds, so a change within the same second can show.
 */
#include "FileIdentity.h"

namespace host {

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    return identity;
}

bool FileIdentity::SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
}

bool FileIdentity::Unchanged(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && SameTime(modified, other.modified) &&
           SameTime(changed, other.changed);
}

}  // namespace host
