// The locks by which the driver tells a job file in use from a stale one
// (POSIX only). The platform keeps Windows' sharing rule with open-file-
// description locks on the byte at 2^62 of a file: the driver, while it
// writes the block, and the host, while it runs the job, hold one there. The
// driver also holds a shared lock on the next byte for the whole job, from the
// file's creation to its deletion, which covers the moments when neither has
// the file open for the job itself (the command on its way, the answer back).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

namespace jobfiles {

const off_t kSharingByte = static_cast<off_t>(1) << 62;
const off_t kRunByte = kSharingByte + 1;

// The run's shared lock on fd (open for reading). False when it is not taken.
inline bool TakeRunLock(int fd) {
    struct flock request {};
    request.l_type = F_RDLCK;
    request.l_whence = SEEK_SET;
    request.l_start = kRunByte;
    request.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &request) == 0;
}

// An exclusive lock on both bytes of fd (open for writing), taken without
// waiting: it succeeds only when no process holds either, and while it is
// held no one can open the file under the sharing rule. False otherwise, also
// on a file system without record locks.
inline bool TakeRemovalLock(int fd) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = kSharingByte;
    request.l_len = 2;
    return fcntl(fd, F_OFD_SETLK, &request) == 0;
}

}  // namespace jobfiles
