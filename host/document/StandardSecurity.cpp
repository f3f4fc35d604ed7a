#include "StandardSecurity.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "SecurityValueCache.h"

#include <string.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace host {

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string RandomBytes(size_t count) {
    std::random_device random;
    std::string bytes(count, '\0');
    for (auto& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A one-object document whose trailer carries the encryption dictionary.
std::string CarrierDocument(int32_t p, const std::string& o, const std::string& u,
                            const std::string& oe, const std::string& ue,
                            const std::string& perms, const std::string& id1) {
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
    const auto p = static_cast<int32_t>(permissions);
    // The values depend on the passwords and the word, not on the /ID.
    auto derive = [&](const std::string& ownerPassword) {
        SecurityValues v;
        QPDF::compute_encryption_parameters_V5(user.c_str(), ownerPassword.c_str(), 5, 6, 32, p, true, id, v.key,
                                               v.o, v.u, v.oe, v.ue, v.perms);
        return v;
    };
    // A random owner password is this document's own: never kept, never shared.
    SecurityValues own;
    const SecurityValues* values = &own;
    if (owner.empty()) {
        own = derive(Hex(RandomBytes(16)));
    } else {
        values = &SecurityValueCache::Shared().Lookup(user, owner, permissions, [&] { return derive(owner); });
    }
    carrier_ = CarrierDocument(p, values->o, values->u, values->oe, values->ue, values->perms, id);

    // qpdf takes the file key itself in place of a password, so no password
    // hash runs again here.
    std::string hexKey = Hex(values->key);
    parameters_ = std::make_unique<QPDF>();
    parameters_->setSuppressWarnings(true);
    parameters_->setAttemptRecovery(false);
    parameters_->setPasswordIsHexKey(true);
    parameters_->processMemoryFile("security parameters", carrier_.data(), carrier_.size(), hexKey.c_str());
    explicit_bzero(&hexKey[0], hexKey.size());
    const bool keyBack = parameters_->getEncryptionKey() == values->key;
    if (!own.key.empty()) explicit_bzero(&own.key[0], own.key.size());
    if (!keyBack) throw std::logic_error("the security parameters do not give back their key");
}

StandardSecurity::~StandardSecurity() = default;

void StandardSecurity::ApplyTo(QPDFWriter& writer) const {
    writer.copyEncryptionParameters(*parameters_);
}

}  // namespace host
