#pragma once

namespace host {

// Removes from a folder the temporary files that a save of this user left
// there and that no live process holds (a host killed mid-save leaves them on
// file systems without unnamed files). A live save holds a flock on its
// temporary file, so it is never touched. Each folder is cleared once in the
// life of the process, so that many saves into one folder read it only once.
void RemoveLeftoverTemporaries(int folder);

}  // namespace host
