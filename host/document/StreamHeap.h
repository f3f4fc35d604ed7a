#pragma once

namespace host {

// The heap's bounds for the save. qpdf's writer holds each stream in a
// buffer of its own (grown by doubling, then copied once) before it writes
// it; under the C library's default bounds the heap gives those pages back
// to the system after each stream and faults them in anew for the next,
// which on a file of large images costs a third of the job. With these
// bounds the heap serves such buffers itself and keeps their pages for the
// next stream; the host gives the free pages back once its client is done
// (malloc_trim), so an idle host holds no more than before.
void KeepStreamBuffersInHeap();

}  // namespace host
