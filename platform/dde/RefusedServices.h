// The service names that DdeNameService could not register in this process,
// so that the process that hosts a DDE server can tell that it serves nobody.
#pragma once

#include <string>
#include <vector>

#include "posix/Win32Dde.h"

namespace platform::dde {

struct RefusedService {
    std::string name;  // as given to DdeNameService
    UINT error = 0;    // the DMLERR_* of the refusal
};

// The names whose last registration failed and that no instance registered
// since, in the order of their first refusal.
std::vector<RefusedService> RefusedServices();

// Called by DdeNameService for every registration, with its outcome.
void NoteRegistration(const std::string& name, bool registered, UINT error);

}  // namespace platform::dde
