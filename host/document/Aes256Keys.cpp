/*
 * Computes the password hashes and wrapped keys of revision 6 encryption with qpdf's crypto
 * provider. DerivePasswordHashes salts and hashes both passwords; NewFileKey then encrypts a fresh
 * random key under the two wrapping keys that came out. HashPassword does the slow work, feeding
 * AES output into SHA-2 and the hash back into AES.
 */
#include "Aes256Keys.h"

#include <qpdf/QPDFCryptoProvider.hh>
#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace host {

namespace {

const size_t kSaltSize = 8;
const size_t kHashSize = 32;
const size_t kBlock = QPDFCryptoImpl::rijndael_buf_size;

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(&text[0]); }
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string Sha2(QPDFCryptoImpl& crypto, int bits, const std::string& data) {
    crypto.SHA2_init(bits);
    crypto.SHA2_update(Bytes(data), data.size());
    crypto.SHA2_finalize();
    return crypto.SHA2_digest();
}

// AES-CBC from iv over whole blocks, with no padding.
std::string Aes(QPDFCryptoImpl& crypto, const std::string& key, const std::string& iv, const std::string& data) {
    // The provider wants writable buffers for the IV and the input, so both are copied.
    std::string chain = iv;
    crypto.rijndael_init(true, Bytes(key), key.size(), true, Bytes(chain));
    std::string in = data;
    std::string out(data.size(), '\0');
    // data must be a multiple of 16 bytes long, or the last step would run past the end of both
    // strings.
    for (size_t at = 0; at < data.size(); at += kBlock) crypto.rijndael_process(Bytes(in) + at, Bytes(out) + at);
    crypto.rijndael_finalize();
    WipeText(in);
    WipeText(chain);
    return out;
}

}  // namespace

void WipeText(std::string& text) {
    // explicit_bzero is not optimized away, as a plain memset before clear could be.
    if (!text.empty()) explicit_bzero(&text[0], text.size());
    text.clear();
}

std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    size_t filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked, so the loop asks for the rest.
        ssize_t got = getrandom(&bytes[filled], count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the system's random source failed");
        }
        filled += static_cast<size_t>(got);
    }
    return bytes;
}

std::string HashPassword(const std::string& password, const std::string& salt, const std::string& extra) {
    auto crypto = QPDFCryptoProvider::getImpl();
    std::string first = password + salt + extra;
    std::string k = Sha2(*crypto, 256, first);
    WipeText(first);
    std::string round;
    for (unsigned count = 0;; ++count) {
        // 64 copies of password, hash and extra, AES-128-CBC under the
        // hash's first half with its second half as the IV.
        WipeText(round);
        std::string once = password + k + extra;
        // With the full size reserved, appending does not reallocate and leave unwiped copies
        // behind.
        round.reserve(once.size() * 64);
        for (int i = 0; i < 64; ++i) round += once;
        WipeText(once);
        std::string key = k.substr(0, 16);
        std::string iv = k.substr(16, 16);
        std::string e = Aes(*crypto, key, iv, round);
        WipeText(key);
        WipeText(iv);
        // The first 16 bytes as a number, modulo 3, choose the next hash.
        unsigned sum = 0;
        // 256 leaves 1 when divided by 3, so the sum of the bytes has the same remainder as the
        // number: bytes 1 and 2 make 258, and both 258 and 3 leave 0.
        for (size_t i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
        static const int kBits[] = {256, 384, 512};
        WipeText(k);
        k = Sha2(*crypto, kBits[sum % 3], e);
        const unsigned last = static_cast<unsigned char>(e.back());
        WipeText(e);
        // At least 64 rounds, then on until the last byte is small enough: at most 32 after round
        // 64 (count 63), at most 33 after round 65. The limit reaches 255 at round 287, so the
        // loop ends.
        if (count >= 63 && last <= count + 1 - 32) break;
    }
    WipeText(round);
    // The last hash may be 48 or 64 bytes long; the result is its first 32.
    k.resize(kHashSize);
    return k;
}

PasswordHashes DerivePasswordHashes(const std::string& user, const std::string& owner) {
    PasswordHashes h;
    const std::string userSalts = RandomBytes(2 * kSaltSize);
    const std::string ownerSalts = RandomBytes(2 * kSaltSize);
    h.u = HashPassword(user, userSalts.substr(0, kSaltSize), "") + userSalts;
    h.userKey = HashPassword(user, userSalts.substr(kSaltSize), "");
    // h.u must be complete by now: all its 48 bytes (32 of hash, 16 of salts) go into both owner
    // hashes.
    h.o = HashPassword(owner, ownerSalts.substr(0, kSaltSize), h.u) + ownerSalts;
    h.ownerKey = HashPassword(owner, ownerSalts.substr(kSaltSize), h.u);
    return h;
}

FileKeyValues NewFileKey(const PasswordHashes& hashes, uint32_t permissions, bool encryptMetadata) {
    auto crypto = QPDFCryptoProvider::getImpl();
    FileKeyValues v;
    v.key = RandomBytes(kHashSize);
    const std::string zeroIv(kBlock, '\0');
    // The key is two whole blocks, so each wrapped form is 32 bytes too.
    v.ue = Aes(*crypto, hashes.userKey, zeroIv, v.key);
    v.oe = Aes(*crypto, hashes.ownerKey, zeroIv, v.key);
    // The word, low byte first, widened with ones to 64 bits; then T or F for
    // the metadata, "adb", and four random bytes.
    std::string block(kBlock, '\xff');
    // 0xFFFFFFFC becomes FC FF FF FF; bytes 4 to 7 keep their FF.
    for (int i = 0; i < 4; ++i) block[i] = static_cast<char>((permissions >> (8 * i)) & 0xFF);
    block[8] = encryptMetadata ? 'T' : 'F';
    block.replace(9, 3, "adb");
    block.replace(12, 4, RandomBytes(4));
    // One block: CBC from a zero IV is the ECB that the format asks for.
    v.perms = Aes(*crypto, v.key, zeroIv, block);
    return v;
}

}  // namespace host
