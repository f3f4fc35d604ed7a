/*
 * Uses the address of a heap record as the handle and keeps the record in a map under that
 * address, so a handle is checked by lookup, not by reading through it.
 */
#include "Callbacks.h"

#include "HostError.h"
#include "SdkErrors.h"

namespace host {

Callbacks& Callbacks::Instance() {
    static Callbacks callbacks;
    return callbacks;
}

ASCallback Callbacks::Create(ASExtension owner, ASProcPtr proc) {
    if (proc == nullptr) throw HostError(ErrBadParm, "Bad parameter");
    auto record = std::make_unique<Record>(Record{owner, proc});
    ASCallback handle = reinterpret_cast<ASCallback>(record.get());
    // Moving the unique_ptr leaves the record where it is, so the handle stays valid until
    // Destroy.
    records_.emplace(record.get(), std::move(record));
    return handle;
}

void Callbacks::Destroy(ASCallback callback) { records_.erase(callback); }

ASProcPtr Callbacks::Proc(ASCallback callback) const {
    auto found = records_.find(callback);
    if (found == records_.end()) throw HostError(ErrBadParm, "Bad parameter");
    return found->second->proc;
}

}  // namespace host
