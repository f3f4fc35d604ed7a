#include "SecurityCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "Aes256Keys.h"
#include "ClosedDocuments.h"
#include "DocumentDamage.h"
#include "DocumentError.h"
#include "DocumentFile.h"
#include "PasswordText.h"

namespace host {

namespace {

const char kAction[] = "cannot check";

// Readers look for the header within the first kilobyte.
constexpr size_t kHeaderWindow = 1024;

// The password hash, its validation salt: the first 40 bytes of /U or /O.
constexpr size_t kHashSize = 32;
constexpr size_t kSaltSize = 8;

// The file's structure read with one password, through a descriptor of its
// own; null when the password opens nothing.
std::unique_ptr<QPDF> OpenWith(const DocumentFile& file, const std::string& password) {
    const int fd = file.DuplicateDescriptor(kAction);
    // On success the stream takes over the descriptor; on failure it is still ours to close.
    FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        throw DocumentError::About(kAction, file.ShownPath(), DocumentError::ReasonFromErrno(error));
    }
    ::rewind(stream);
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    // Without recovery a broken cross-reference table is reported as damage, not quietly rebuilt.
    qpdf->setAttemptRecovery(false);
    try {
        // The true hands the stream to qpdf, which closes it when done with the file.
        qpdf->processFile(file.ShownPath().c_str(), stream, true, password.c_str());
    } catch (const QPDFExc& e) {
        // Only a wrong password is an answer here, so the caller can try the next one. Any other
        // qpdf error ends the check.
        if (e.getErrorCode() == qpdf_e_password) return nullptr;
        throw DocumentError::About(kAction, file.ShownPath(), DocumentDamage::Describe(e, true));
    } catch (const std::exception& e) {
        throw DocumentError::About(kAction, file.ShownPath(),
                                   std::string("the file is damaged (") + e.what() + ")");
    }
    return qpdf;
}

// True when the prepared password is the one whose hash the value (/U, or
// /O over /U) begins with.
bool Matches(const std::string& password, const std::string& value, const std::string& extra) {
    // The hash is bytes 0 to 31 and its salt bytes 32 to 39, so a value under 40 bytes cannot
    // match.
    if (value.size() < kHashSize + kSaltSize) return false;
    return HashPassword(password, value.substr(kHashSize, kSaltSize), extra) == value.substr(0, kHashSize);
}

SecurityVerdict Judge(QPDF& qpdf, const std::string& user, const std::string& owner, uint32_t permissions) {
    int r = 0;
    int p = 0;
    int v = 0;
    QPDF::encryption_method_e streams = QPDF::e_none;
    QPDF::encryption_method_e strings = QPDF::e_none;
    QPDF::encryption_method_e files = QPDF::e_none;
    if (!qpdf.isEncrypted(r, p, v, streams, strings, files)) return SecurityVerdict::kNone;
    QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
    // qpdf gives /P as a signed number: -4 in the file equals the permission word 0xFFFFFFFC once
    // cast.
    if (!encrypt.isDictionary() || !encrypt.getKey("/Filter").isNameAndEquals("/Standard") || r != 6 ||
        v != 5 || streams != QPDF::e_aesv3 || strings != QPDF::e_aesv3 ||
        static_cast<uint32_t>(p) != permissions)
        return SecurityVerdict::kOther;
    QPDFObjectHandle u = encrypt.getKey("/U");
    QPDFObjectHandle o = encrypt.getKey("/O");
    if (!u.isString() || !o.isString()) return SecurityVerdict::kOther;
    const std::string uValue = u.getStringValue();
    // qpdf opens a file with either password, so a successful open does not show that this one is
    // the user password. The hash in /U does.
    if (!Matches(user, uValue, "")) return SecurityVerdict::kOther;
    // The owner hash also covers the 48 bytes of /U, which ties it to this user password. Those
    // are the hash and two salts of 8 bytes; anything after them is left out.
    if (!owner.empty() && !Matches(owner, o.getStringValue(), uValue.substr(0, 48)))
        return SecurityVerdict::kOther;
    return SecurityVerdict::kAsAsked;
}

}  // namespace

SecurityVerdict CheckSecurity(const std::string& path, const std::string& user, const std::string& owner,
                              uint32_t permissions) {
    // Never a closed document's objects besides the ones read here.
    closeddocuments::FreeNow();
    std::unique_ptr<DocumentFile> file = DocumentFile::Open(path, kAction);
    if (file->ReadStart(kHeaderWindow).find("%PDF-") == std::string::npos)
        throw DocumentError::About(kAction, path, "not a PDF file");

    std::string userBytes = PasswordBytes(user);
    std::string ownerBytes = owner.empty() ? std::string() : PasswordBytes(owner);
    SecurityVerdict verdict = SecurityVerdict::kUnknown;
    try {
        if (std::unique_ptr<QPDF> asUser = OpenWith(*file, userBytes)) {
            verdict = Judge(*asUser, userBytes, ownerBytes, permissions);
        } else if ((!ownerBytes.empty() && OpenWith(*file, ownerBytes)) ||
                   (!userBytes.empty() && OpenWith(*file, ""))) {
            // Opened, but not by the user password asked for.
            verdict = SecurityVerdict::kOther;
        }
    } catch (...) {
        WipeText(userBytes);
        WipeText(ownerBytes);
        throw;
    }
    WipeText(userBytes);
    WipeText(ownerBytes);
    return verdict;
}

}  // namespace host
