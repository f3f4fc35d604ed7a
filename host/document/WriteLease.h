#pragma once

namespace host {

class SystemCalls;

// A write lease on an open file (fcntl F_SETLEASE): while it is held, any
// other open of the file, by any process, first breaks it, and the kernel
// holds that open back until the lease is let go (or the lease break time
// runs out). So the holder learns of every program that opens the file
// meanwhile, before that program can write to it. The kernel grants one only
// to the file's owner or a holder of CAP_LEASE, only when no other
// descriptor of the file is open, and only on file systems that keep leases
// (not NFS, SMB or FUSE mounts, for example).
namespace writelease {

enum class Taken {
    kHeld,
    kOpenElsewhere,  // another descriptor of the file is open
    kNotGranted,     // not for this user or on this file system
};

// Takes a write lease on fd, which must be open for reading only.
Taken Take(int fd, SystemCalls& calls);
// True once another open has broken the lease held on fd (the kernel still
// holds that open back until Release or the break time).
bool Broken(int fd);
// Lets the lease go, so that the other program's open goes on.
void Release(int fd);

}  // namespace writelease
}  // namespace host
