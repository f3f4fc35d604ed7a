#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QPDF;
class QPDFWriter;

namespace host {

// The Standard security handler at AES-256 (revision 6) with a permission word
// written to /P exactly as given. qpdf's writer only takes a raw /P when it
// copies the parameters of another document, so this class computes them,
// puts them into a tiny document of its own (with the document's /ID), opens
// that with the file key and hands it to the writer.
//
// Both passwords are used as the user gave them, cut to 127 bytes
// (PasswordText.h), so the file opens with what the user typed.
//
// The password hashes of revision 6 are slow by design, and a batch secures
// every file with the same passwords: the hashes of the last pair (with their
// salts) are kept in SecurityValueCache, so a batch pays for them once. Every
// file still gets its own random file key and with it its own /UE, /OE and
// /Perms, one AES operation each. A random owner password (empty owner) is
// never shared.
class StandardSecurity {
public:
    // An empty owner password is replaced by a random one, so that nobody can
    // lift the restrictions with an empty password. id1 is the first part of
    // the document's /ID, which the written file keeps (random when empty).
    StandardSecurity(const std::string& user, const std::string& owner, uint32_t permissions,
                     const std::string& id1);
    ~StandardSecurity();

    StandardSecurity(const StandardSecurity&) = delete;
    StandardSecurity& operator=(const StandardSecurity&) = delete;

    void ApplyTo(QPDFWriter& writer) const;

private:
    std::string carrier_;  // qpdf reads it in place
    std::unique_ptr<QPDF> parameters_;
};

}  // namespace host
