// The passwords of -uf and -of: the first line of a file, without its line
// end ("\n" or "\r\n"), or of standard input for "-". When both come from
// standard input, its first line is the user password and its second the
// owner password. The texts live in this object only and are wiped when it goes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "JobBlock.h"

class PasswordFiles {
public:
    // The longest password a job carries. A longer one is kept one byte longer
    // than this, cut there, so that the run refuses it as it refuses a long -u.
    static const size_t kMaxLength = kJobPasswordLength;

    // A file that users other than its owner may read; it is still used.
    struct Warning {
        std::string name;
        unsigned mode;  // permission bits, for example 0644
    };

    PasswordFiles();
    PasswordFiles(const PasswordFiles&) = delete;
    PasswordFiles& operator=(const PasswordFiles&) = delete;
    virtual ~PasswordFiles();

    // Reads the password of each file that is not null; "-" is standard input.
    // False when one cannot be read: Problem() then names the file and the
    // reason, and nothing read is kept.
    bool Read(const char* userFile, const char* ownerFile);

    // The passwords read; null for a file that was not given.
    const char* User() const { return hasUser_ ? user_ : nullptr; }
    const char* Owner() const { return hasOwner_ ? owner_ : nullptr; }
    // "<file>: <reason>" after a failed Read.
    const char* Problem() const { return problem_.c_str(); }
    const std::vector<Warning>& Warnings() const { return warnings_; }

    // Overwrites both passwords; User() and Owner() are null afterwards.
    void Wipe();

private:
    bool ReadOne(const char* file, const char* which, char* text, bool* standardInputSeen);

    // One byte more than kMaxLength marks a password too long; one more
    // holds the "\r" of a "\r\n" line end until it is cut; then the NUL.
    char user_[kMaxLength + 3];
    char owner_[kMaxLength + 3];
    bool hasUser_;
    bool hasOwner_;
    std::string problem_;
    std::vector<Warning> warnings_;
};
