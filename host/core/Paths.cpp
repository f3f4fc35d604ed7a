/*
 * Uses the addresses of heap strings as path handles and keeps each string in a map under its
 * address, so a lookup tells a live handle from an unknown one.
 */
#include "Paths.h"

#include "HostError.h"
#include "SdkErrors.h"

namespace host {

Paths& Paths::Instance() {
    static Paths paths;
    return paths;
}

ASPathName Paths::FromPlatformPath(const char* platformPath) {
    if (platformPath == nullptr || *platformPath == '\0') throw HostError(ErrBadParm, "Bad parameter");
    auto path = std::make_unique<std::string>(platformPath);
    ASPathName handle = reinterpret_cast<ASPathName>(path.get());
    // The string itself does not move, so the handle and the references from PlatformPath hold
    // until Release.
    paths_.emplace(path.get(), std::move(path));
    return handle;
}

void Paths::Release(ASPathName path) { paths_.erase(path); }

const std::string& Paths::PlatformPath(ASPathName path) const {
    auto found = paths_.find(path);
    if (found == paths_.end()) throw HostError(ErrBadParm, "Bad parameter");
    return *found->second;
}

}  // namespace host
