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
// puts them into a tiny document of its own, opens that with the owner
// password (which gives qpdf the file key) and hands it to the writer.
class StandardSecurity {
public:
    // An empty owner password is replaced by a random one, so that nobody can
    // lift the restrictions with an empty password. id1 is the first part of
    // the document's /ID, which the written file keeps.
    StandardSecurity(const std::string& user, const std::string& owner, uint32_t permissions,
                     const std::string& id1);
    ~StandardSecurity();

    StandardSecurity(const StandardSecurity&) = delete;
    StandardSecurity& operator=(const StandardSecurity&) = delete;

    void ApplyTo(QPDFWriter& writer) const;

private:
    std::string carrier_;   // the tiny encrypted document; qpdf reads it in place
    std::unique_ptr<QPDF> parameters_;
};

}  // namespace host
