// The permission word of the Standard security handler: every permission
// granted, then one bit cleared for each restricting option.
#pragma once

#include <cstdint>

#include "JobProtocol.h"

struct Restrictions {
    bool noPrint;  // -np
    bool noEdit;   // -ne
    bool noCopy;   // -nc
    bool noNotes;  // -nn
    bool noA;      // -na
    bool noX;      // -nx
    bool noW;      // -nw
};

uint32_t MakePermissionWord(const Restrictions& restrictions);
