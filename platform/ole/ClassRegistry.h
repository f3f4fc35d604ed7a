// The registry of automation classes: one small text file per ProgID, named
// after the ProgID in lower case, with the lines
//     clsid={xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
//     server=/absolute/path/of/the/local/server
//     arg=<one extra argument>          (optional, repeated, in order)
// Blank lines and lines starting with '#' are ignored; anything else makes the
// file invalid, and an invalid file is skipped as if it were not there. So is
// a file that others may write to, or that belongs to neither this user nor root.
//
// Folders searched, first match wins: <dir of the running executable>/../share/ole/classes,
// then per user ($XDG_DATA_HOME/ole/user-classes, default ~/.local/share/ole/user-classes,
// a folder of its own, so that no install prefix's share/ole/classes is ever it), then
// /usr/local/share/ole/classes and /usr/share/ole/classes.
#pragma once

#include <string>
#include <vector>

#include "../posix/Win32Ole.h"

namespace platform {

struct ClassEntry {
    std::string progId;             // as given to the lookup
    CLSID clsid{};
    std::string server;             // absolute path of the local server executable
    std::vector<std::string> args;  // extra arguments, before -Embedding
    std::string file;               // the registry file the entry came from
};

class ClassRegistry {
public:
    // True for a name that can be a ProgID: 1 to 39 characters, letters, digits,
    // '.', '_' and '-', beginning with a letter.
    static bool IsValidProgId(const std::string& progId);

    // The folders searched, in order.
    static std::vector<std::string> SearchFolders();
    // The per-user folder that Register writes to (empty when HOME is not known either).
    static std::string UserFolder();

    // Looks the ProgID up (case-insensitively) in the search folders.
    static bool Find(const std::string& progId, ClassEntry* entry);
    // Finds the first valid entry, in search order, whose class identifier is clsid.
    static bool FindByClsid(const CLSID& clsid, ClassEntry* entry);

    // Reads one registry file. Returns false when it is missing or invalid.
    static bool ReadEntry(const std::string& file, ClassEntry* entry);

    // Writes the per-user entry (replacing one that exists), atomically.
    // Returns false with errno set (EINVAL for a bad ProgID or a relative path).
    static bool Register(const std::string& progId, const CLSID& clsid, const std::string& serverPath,
                         const std::vector<std::string>& args = {});
    // Removes the per-user entry. True when none is left (also when there was none).
    static bool Unregister(const std::string& progId);
};

}  // namespace platform
