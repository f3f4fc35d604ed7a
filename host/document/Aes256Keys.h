#pragma once

#include <cstdint>
#include <string>

namespace host {

// The password part of the Standard security handler at revision 6: what the
// slow hashes give for one pair of passwords (their bytes, cut to 127). It holds no file key,
// so one set serves any number of files.
struct PasswordHashes {
    std::string u;          // /U: 32-byte hash, 8-byte validation salt, 8-byte key salt
    std::string o;          // /O: the same for the owner password (over /U)
    std::string userKey;    // the 32-byte key that wraps the file key into /UE
    std::string ownerKey;   // the 32-byte key that wraps the file key into /OE
};

// What each file gets of its own: a random file key and the three values
// that carry it.
struct FileKeyValues {
    std::string key;    // 32 bytes
    std::string ue;     // the key wrapped with the user key
    std::string oe;     // the key wrapped with the owner key
    std::string perms;  // the permission word sealed with the key
};

// The revision 6 password hash (AES-256 handler, PDF 2.0) of a
// password (at most 127 bytes) with an 8-byte salt; extra is /U for the owner
// password and empty for the user password. 32 bytes.
std::string HashPassword(const std::string& password, const std::string& salt, const std::string& extra);

// New random salts, /U and /O and the two wrapping keys for the passwords.
PasswordHashes DerivePasswordHashes(const std::string& user, const std::string& owner);

// A new random file key and its /UE, /OE and /Perms: three AES operations.
FileKeyValues NewFileKey(const PasswordHashes& hashes, uint32_t permissions, bool encryptMetadata);

// count bytes from the system's random source.
std::string RandomBytes(size_t count);

// Overwrites the text's bytes and empties it.
void WipeText(std::string& text);

}  // namespace host
