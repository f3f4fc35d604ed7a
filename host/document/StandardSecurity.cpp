/*
 * Builds the encryption values for one document and passes them to qpdf's writer by way of a small
 * PDF made in memory. The constructor does all the work: it gets the password hashes, new or from
 * the shared cache, wraps a fresh file key with them, writes the carrier PDF and opens it with
 * that key. ApplyTo then only copies the parameters, so it can follow at any time while the object
 * lives.
 */
#include "StandardSecurity.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "Aes256Keys.h"
#include "PasswordText.h"
#include "SecurityValueCache.h"

#include <string.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace host {

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from giving a negative index: 0xAF becomes "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A one-object document whose trailer carries the encryption dictionary.
std::string CarrierDocument(int32_t p, const std::string& o, const std::string& u,
                            const std::string& oe, const std::string& ue,
                            const std::string& perms, const std::string& id1) {
    // The table needs the exact byte offset of each object, so each is noted just before its
    // object is appended. The header line is 9 bytes long, so object 1 is listed as 0000000009.
    std::vector<size_t> offsets;
    std::string pdf = "%PDF-1.7\n";
    offsets.push_back(pdf.size());
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "3 0 obj\n<< /Filter /Standard /V 5 /R 6 /Length 256 /P " + std::to_string(p) +
           " /O <" + Hex(o) + "> /U <" + Hex(u) + "> /OE <" + Hex(oe) + "> /UE <" + Hex(ue) +
           "> /Perms <" + Hex(perms) +
           "> /EncryptMetadata true /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >>"
           " /StmF /StdCF /StrF /StdCF >>\nendobj\n";
    const size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // A table entry is exactly 20 bytes, which is why a space stands before the line break.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R /Encrypt 3 0 R /ID [<" + Hex(id1) + "> <" + Hex(id1) +
           ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

StandardSecurity::StandardSecurity(const std::string& user, const std::string& owner, uint32_t permissions,
                                   const std::string& id1) {
    const std::string id = id1.empty() ? RandomBytes(16) : id1;
    // /P is written as a signed 32-bit number: 0xFFFFFFFC comes out as -4.
    const auto p = static_cast<int32_t>(permissions);
    std::string userBytes = PasswordBytes(user);
    // A random owner password is this document's own: never kept, never shared.
    std::string ownerBytes = owner.empty() ? Hex(RandomBytes(16)) : PasswordBytes(owner);

    // The slow part, the password hashes, is kept for the next file with the
    // same passwords; the file key and what carries it are this file's own.
    PasswordHashes own;
    // Points to own or into the shared cache. The cache's reference holds only until its next
    // lookup, so the hashes are used up within this constructor.
    const PasswordHashes* hashes = &own;
    if (owner.empty()) {
        own = DerivePasswordHashes(userBytes, ownerBytes);
    } else {
        // The lambda takes the passwords by reference and runs, if at all, inside this call, so
        // they may be wiped only afterwards.
        hashes = &SecurityValueCache::Shared().Lookup(userBytes, ownerBytes,
                                                      [&] { return DerivePasswordHashes(userBytes, ownerBytes); });
    }
    WipeText(userBytes);
    WipeText(ownerBytes);
    FileKeyValues file = NewFileKey(*hashes, permissions, true);
    carrier_ = CarrierDocument(p, hashes->o, hashes->u, file.oe, file.ue, file.perms, id);
    // Only the local copy is wiped here. Hashes from the cache stay there for the next document,
    // and own is then empty.
    WipeText(own.userKey);
    WipeText(own.ownerKey);

    // qpdf takes the file key itself in place of a password, so no password
    // hash runs again here.
    std::string hexKey = Hex(file.key);
    parameters_ = std::make_unique<QPDF>();
    parameters_->setSuppressWarnings(true);
    // The carrier must parse as written: a wrong offset is an error here, not something for qpdf
    // to repair.
    parameters_->setAttemptRecovery(false);
    parameters_->setPasswordIsHexKey(true);
    // qpdf keeps reading from carrier_, so the string must not change while parameters_ lives. It
    // is declared first and therefore destroyed last.
    parameters_->processMemoryFile("security parameters", carrier_.data(), carrier_.size(), hexKey.c_str());
    WipeText(hexKey);
    // Compared before the key is wiped, and thrown on only after, so that a mismatch leaves no key
    // behind in file.
    const bool keyBack = parameters_->getEncryptionKey() == file.key;
    WipeText(file.key);
    if (!keyBack) throw std::logic_error("the security parameters do not give back their key");
}

// Defined here because destroying the unique_ptr needs the full QPDF type, which the header only
// declares.
StandardSecurity::~StandardSecurity() = default;

void StandardSecurity::ApplyTo(QPDFWriter& writer) const {
    writer.copyEncryptionParameters(*parameters_);
}

}  // namespace host
