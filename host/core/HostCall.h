// The border between a host operation and its plug-in caller.
//
// A host operation runs its C++ work through RunCatching, which turns every
// exception into an error code and leaves every C++ scope of the work. Only then,
// back in the operation's plain body, does RaiseIfError jump into the caller's
// exception frame, so no destructor is ever skipped by the jump:
//
//     ASAtom ASAPI CoreAtomFromString(const char* name) {
//         ASAtom atom = 0;
//         RaiseIfError(RunCatching([&] { atom = Atoms::Instance().FromString(name); }));
//         return atom;
//     }
#pragma once

#include <new>
#include <stdexcept>

#include "ErrorRegistry.h"
#include "ExceptionFrames.h"
#include "HostError.h"
#include "SdkErrors.h"

namespace host {

template <typename Work>
ASErrorCode RunCatching(Work&& work) noexcept {
    try {
        work();
        return ErrNoError;
    } catch (const HostError& error) {
        return error.Code();
    } catch (const std::bad_alloc&) {
        return ErrNoMemory;
    } catch (const std::exception& error) {
        // Any other message (the document model's, for example) becomes a host
        // error with that text.
        try {
            return ErrorRegistry::Instance().RegisterTransient(error.what());
        } catch (...) {
            return ErrGeneral;
        }
    } catch (...) {
        return ErrGeneral;
    }
}

inline void RaiseIfError(ASErrorCode code) {
    if (code != ErrNoError) ExceptionFrames::Instance().Raise(code);
}

}  // namespace host
