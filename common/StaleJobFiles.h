// Job files that an earlier run left behind (a driver killed with SIGKILL, a
// job given up after a time-out), with the run's passwords in them. The
// driver removes them when it starts, and so does the plug-in when its host
// starts: both look in the temporary folder that job files are made in.
#pragma once

// Removes from the temporary folder every stale job file of this user: a
// file named as the driver names job files, of exactly one job block's size,
// beginning with the block's header, owned by this user, with no other link,
// and held by no live process (neither opened under the sharing rule nor
// locked by a running driver). Nothing is reported; a file that cannot be
// checked is left alone.
void RemoveStaleJobFiles();
