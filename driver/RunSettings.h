// The settings of one batch, as the command line gives them to Run. Texts
// are not copied: they live as long as the command line does.
#pragma once

#include "PermissionWord.h"

struct RunSettings {
    const char* pathName = nullptr;       // the folder (or the root of a file list)
    const char* mask = nullptr;           // -m; null: "*"
    bool subfolders = false;              // -s
    const char* userPassword = nullptr;   // -u, -uf; null: none
    const char* ownerPassword = nullptr;  // -o, -of; null: none
    Restrictions restrictions;            // -np ... -nw
    bool linearize = false;               // -lz
    bool createThumbnails = false;        // -ct
    bool deleteThumbnails = false;        // -dt
};
