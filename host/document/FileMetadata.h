#pragma once

#include <string>

namespace host {

// Gives a new file everything the file it replaces had beside its content:
// owner and group, extended attributes in every name space the process can
// read (user., system.posix_acl_*, security., trusted.), ACLs among them, and
// the mode. What cannot be given is refused with a DocumentError that names
// it ("cannot keep the file's owner alice"); the new file is then left half
// done, for the caller to throw away. shownPath goes into the texts.
void KeepMetadata(int original, int replacement, const std::string& shownPath);

}  // namespace host
