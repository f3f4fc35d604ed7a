// The stack of exception frames that plug-ins (and the host, around every call
// into a plug-in) push, and the raising of an error into the innermost one.
#pragma once

#include <cstddef>
#include <vector>

#include "SdkTypes.h"

namespace host {

class ExceptionFrames {
public:
    void Push(void* jumpContext, ASRestoreProc restoreProc);
    void Pop();
    std::size_t Depth() const { return frames_.size(); }
    // Drops the frames above depth (those a plug-in left behind when an error
    // jumped past them).
    void Truncate(std::size_t depth);

    ASErrorCode LastError() const { return lastError_; }

    // Hands code to the innermost frame's restore procedure, which does not
    // return. The caller must hold no C++ object with a destructor and must not
    // be inside a catch block.
    [[noreturn]] void Raise(ASErrorCode code);

    static ExceptionFrames& Instance();

private:
    struct Frame {
        void* jumpContext;
        ASRestoreProc restoreProc;
    };
    std::vector<Frame> frames_;
    ASErrorCode lastError_ = 0;
};

}  // namespace host
