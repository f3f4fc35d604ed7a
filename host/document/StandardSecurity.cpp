#include "StandardSecurity.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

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

// The computed parameters in a document that qpdf has opened with the owner
// password.
class StandardSecurity::Parameters {
public:
    Parameters(const std::string& user, const std::string& owner, uint32_t permissions)
        : user_(user), owner_(owner), permissions_(permissions) {
        const std::string ownerPassword = owner.empty() ? Hex(RandomBytes(16)) : owner;
        const std::string id = RandomBytes(16);
        const auto p = static_cast<int32_t>(permissions);
        std::string key, o, u, oe, ue, perms;
        QPDF::compute_encryption_parameters_V5(user.c_str(), ownerPassword.c_str(), 5, 6, 32, p, true, id, key, o,
                                               u, oe, ue, perms);
        carrier_ = CarrierDocument(p, o, u, oe, ue, perms, id);
        qpdf_.setSuppressWarnings(true);
        qpdf_.setAttemptRecovery(false);
        qpdf_.processMemoryFile("security parameters", carrier_.data(), carrier_.size(), ownerPassword.c_str());
        if (qpdf_.getEncryptionKey() != key) {
            throw std::logic_error("the security parameters do not give back their key");
        }
    }

    bool Fits(const std::string& user, const std::string& owner, uint32_t permissions) const {
        return user == user_ && owner == owner_ && permissions == permissions_;
    }

    void ApplyTo(QPDFWriter& writer, const std::string& id1) {
        // The writer takes the first part of /ID from the document it copies.
        QPDFObjectHandle id = QPDFObjectHandle::newArray();
        id.appendItem(QPDFObjectHandle::newString(id1));
        id.appendItem(QPDFObjectHandle::newString(id1));
        qpdf_.getTrailer().replaceKey("/ID", id);
        writer.copyEncryptionParameters(qpdf_);
    }

private:
    std::string user_;
    std::string owner_;
    uint32_t permissions_;
    std::string carrier_;  // qpdf reads it in place
    QPDF qpdf_;
};

StandardSecurity::StandardSecurity(const std::string& user, const std::string& owner, uint32_t permissions,
                                   const std::string& id1)
    : id1_(id1.empty() ? RandomBytes(16) : id1) {
    thread_local std::shared_ptr<Parameters> last;
    if (!last || !last->Fits(user, owner, permissions)) {
        last.reset();
        last = std::make_shared<Parameters>(user, owner, permissions);
    }
    parameters_ = last;
}

StandardSecurity::~StandardSecurity() = default;

void StandardSecurity::ApplyTo(QPDFWriter& writer) const {
    parameters_->ApplyTo(writer, id1_);
}

}  // namespace host
