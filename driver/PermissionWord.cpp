/*
 * Each restriction set clears its own bit independently: noPrint with noCopy takes 0x14 out of
 * kAllPermissions.
 */
#include "PermissionWord.h"

uint32_t MakePermissionWord(const Restrictions& r) {
    uint32_t word = kAllPermissions;
    if (r.noPrint) word &= ~0x4u;
    if (r.noEdit) word &= ~0x8u;
    if (r.noCopy) word &= ~0x10u;
    if (r.noNotes) word &= ~0x20u;
    if (r.clearBit40) word &= ~0x40u;
    if (r.clearBit80) word &= ~0x80u;
    if (r.clearBit8000) word &= ~0x8000u;
    return word;
}
