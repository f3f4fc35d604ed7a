#include "ExceptionFrames.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace host {

ExceptionFrames& ExceptionFrames::Instance() {
    static ExceptionFrames frames;
    return frames;
}

void ExceptionFrames::Push(void* jumpContext, ASRestoreProc restoreProc) {
    frames_.push_back(Frame{jumpContext, restoreProc});
}

void ExceptionFrames::Pop() {
    if (!frames_.empty()) frames_.pop_back();
}

void ExceptionFrames::Truncate(std::size_t depth) {
    if (frames_.size() > depth) frames_.resize(depth);
}

void ExceptionFrames::Raise(ASErrorCode code) {
    lastError_ = code;
    // Jumping out of a C++ handler would leave its exception alive for good.
    if (std::current_exception() != nullptr) {
        std::fprintf(stderr, "pdfhost: error %d raised from inside a C++ handler\n", static_cast<int>(code));
        std::abort();
    }
    // Every call into a plug-in runs inside a frame of the host's own, so an
    // empty stack or a restore procedure that returns is a broken plug-in or host.
    if (frames_.empty() || frames_.back().restoreProc == nullptr) {
        std::fprintf(stderr, "pdfhost: error %d raised with no exception frame\n", static_cast<int>(code));
        std::abort();
    }
    Frame top = frames_.back();
    top.restoreProc(top.jumpContext);
    std::fprintf(stderr, "pdfhost: restore procedure of an exception frame returned\n");
    std::abort();
}

}  // namespace host
