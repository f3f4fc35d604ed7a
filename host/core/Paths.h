// Host path objects (ASPathName) made from platform paths.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "SdkTypes.h"

namespace host {

class Paths {
public:
    ASPathName FromPlatformPath(const char* platformPath);
    void Release(ASPathName path);
    // The platform path of a path object; throws HostError for an unknown one.
    const std::string& PlatformPath(ASPathName path) const;

    static Paths& Instance();

private:
    std::unordered_map<const void*, std::unique_ptr<std::string>> paths_;
};

}  // namespace host
