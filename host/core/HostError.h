// An error of the host, carried as a C++ exception inside the host and raised
// into the plug-in's exception frame at the border (see HostCall.h).
#pragma once

#include <stdexcept>
#include <string>

#include "SdkTypes.h"

namespace host {

class HostError : public std::runtime_error {
public:
    HostError(ASErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
    ASErrorCode Code() const { return code_; }

private:
    ASErrorCode code_;
};

}  // namespace host
