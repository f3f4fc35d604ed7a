// Callbacks: the host's handles for procedures that plug-ins hand over, each
// with the extension that owns it.
#pragma once

#include <memory>
#include <unordered_map>

#include "SdkTypes.h"

namespace host {

class Callbacks {
public:
    ASCallback Create(ASExtension owner, ASProcPtr proc);
    void Destroy(ASCallback callback);
    // The procedure of a callback that this host made; throws HostError otherwise.
    ASProcPtr Proc(ASCallback callback) const;

    static Callbacks& Instance();

private:
    struct Record {
        ASExtension owner;
        ASProcPtr proc;
    };
    std::unordered_map<const void*, std::unique_ptr<Record>> records_;
};

}  // namespace host
