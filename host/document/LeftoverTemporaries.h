#pragma once

#include <sys/stat.h>

namespace host {

// The extended attribute that marks a save's temporary file as the host's own
// while it has its temporary name.
constexpr const char kTemporaryMark[] = "user.norvastel.save-temporary";

// Marks a save's new temporary file, so that a clean-up can tell it from a
// user's file that merely has a name of that form. Where the file system has
// no extended attributes the file goes unmarked, and is never removed as a
// leftover.
void MarkTemporary(int fd);
// Takes the mark off, before the file becomes the document.
void UnmarkTemporary(int fd);

// Removes from a folder the temporary files that a save of this user left
// there and that no live process holds (a host killed mid-save leaves them on
// file systems without unnamed files): files with a temporary's name, this
// user's, and with the mark; a name alone proves nothing. A live save holds a
// flock on its temporary file, so it is never touched. Each folder is
// cleared once in the life of the process, so that many saves into one
// folder read it only once; status is the folder's, which tells it from the
// folders already cleared.
void RemoveLeftoverTemporaries(int folder, const struct stat& status);

}  // namespace host
