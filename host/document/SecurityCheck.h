#pragma once

#include <cstdint>
#include <string>

namespace host {

// How a file is secured, measured against the security a job asks for.
enum class SecurityVerdict {
    kNone,     // the file has no security
    kAsAsked,  // the Standard handler at AES-256 (revision 6), the user password asked for opens
               // it (the empty one when none is asked), the owner password asked for is its owner
               // password (not compared when none is asked: a job then gives a random one), and
               // its permission word is the one asked for
    kOther,    // secured, but not so
    kUnknown,  // secured with a password that none of those asked for opens: nothing more can be told
};

// Looks at the file's security without changing the file: opened as the
// document model opens it (regular files only, the same locks), read, closed.
// user and owner are the passwords as the host received them. Throws
// DocumentError ("cannot check <path>: ...") for a file that cannot be read
// as a PDF document.
SecurityVerdict CheckSecurity(const std::string& path, const std::string& user, const std::string& owner,
                              uint32_t permissions);

}  // namespace host
