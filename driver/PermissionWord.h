// The permission word of the Standard security handler: every permission
// granted, then one bit cleared for each restricting option.
#pragma once

#include <cstdint>

#include "JobProtocol.h"

struct Restrictions {
    bool noPrint = false;       // -np
    bool noEdit = false;        // -ne
    bool noCopy = false;        // -nc
    bool noNotes = false;       // -nn
    bool clearBit40 = false;    // -na
    bool clearBit80 = false;    // -nx
    bool clearBit8000 = false;  // -nw
};

uint32_t MakePermissionWord(const Restrictions& restrictions);
