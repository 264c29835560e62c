#include "PasswordHash.h"

#include <cryptopp/aes.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <stdexcept>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

const char* const PasswordHash::kDefaultLegacyKey = "C84F1A2E6B937D05E9A3F1C6024B7D8E";
const char* const PasswordHash::kDefaultLegacyIV = "5E3A90C7D41B86F2A07C3E95B16D48F0";

namespace {

const std::string kPrefix = "pbkdf2-sha256$";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

using Bytes = std::vector<std::uint8_t>;

std::string toHex(const std::uint8_t* data, std::size_t size, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

int hexDigit(char c, bool upperOnly) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (!upperOnly && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// False unless the whole text is hex digits in pairs.
bool fromHex(const std::string& text, Bytes& out, bool upperOnly) {
    if (text.size() % 2 != 0) return false;
    out.assign(text.size() / 2, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hexDigit(text[2 * i], upperOnly);
        const int low = hexDigit(text[2 * i + 1], upperOnly);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void decodeKey(const std::string& hex, std::array<std::uint8_t, 16>& target, const char* what) {
    Bytes bytes;
    if (hex.size() != 32 || !fromHex(hex, bytes, false)) {
        throw std::invalid_argument(std::string("PasswordHash: ") + what + " is not 32 hex digits");
    }
    std::copy(bytes.begin(), bytes.end(), target.begin());
}

Bytes derive(const std::string& plain, const Bytes& salt, unsigned iterations) {
    Bytes out(kHashBytes);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
    pbkdf2.DeriveKey(out.data(), out.size(), 0, reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size(),
                     salt.data(), salt.size(), iterations, 0);
    return out;
}

// Equal texts, in time that depends on neither their contents nor their lengths.
bool sameText(const std::string& a, const std::string& b) {
    CryptoPP::byte da[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::byte db[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(da, reinterpret_cast<const CryptoPP::byte*>(a.data()), a.size());
    CryptoPP::SHA256().CalculateDigest(db, reinterpret_cast<const CryptoPP::byte*>(b.data()), b.size());
    return CryptoPP::VerifyBufsEqual(da, db, sizeof da);
}

struct HashedForm {
    unsigned iterations = 0;
    Bytes salt;
    Bytes hash;
};

bool parseIterations(const std::string& text, unsigned& iterations) {
    if (text.empty() || text.size() > 9 || text[0] == '0') return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > PasswordHash::kMaxIterations) return false;
    iterations = static_cast<unsigned>(value);
    return true;
}

bool parseHashed(const std::string& stored, HashedForm& form) {
    if (stored.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    const std::size_t saltAt = stored.find('$', kPrefix.size());
    if (saltAt == std::string::npos) return false;
    const std::size_t hashAt = stored.find('$', saltAt + 1);
    if (hashAt == std::string::npos) return false;
    return parseIterations(stored.substr(kPrefix.size(), saltAt - kPrefix.size()), form.iterations) &&
           fromHex(stored.substr(saltAt + 1, hashAt - saltAt - 1), form.salt, false) && form.salt.size() >= 8 &&
           fromHex(stored.substr(hashAt + 1), form.hash, false) && form.hash.size() == kHashBytes;
}

}  // namespace

PasswordHash::PasswordHash() { setLegacyKey(kDefaultLegacyKey, kDefaultLegacyIV); }

void PasswordHash::setIterations(unsigned iterations) {
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        throw std::invalid_argument("PasswordHash: iterations out of range");
    }
    uiIterations = iterations;
}

void PasswordHash::setLegacyKey(const std::string& keyHex, const std::string& ivHex) {
    std::array<std::uint8_t, 16> newKey{};
    std::array<std::uint8_t, 16> newIV{};
    decodeKey(keyHex, newKey, "key");
    decodeKey(ivHex, newIV, "IV");
    key = newKey;
    iv = newIV;
}

std::string PasswordHash::hash(const std::string& plain) const {
    Bytes salt(kSaltBytes);
    CryptoPP::OS_GenerateRandomBlock(false, salt.data(), salt.size());
    const Bytes digest = derive(plain, salt, uiIterations);
    return kPrefix + std::to_string(uiIterations) + "$" + toHex(salt.data(), salt.size(), false) + "$" +
           toHex(digest.data(), digest.size(), false);
}

bool PasswordHash::verify(const std::string& plain, const std::string& stored) const {
    Bytes legacy;
    if (!stored.empty() && needsRehash(stored) && fromHex(stored, legacy, true)) {
        return sameText(encryptLegacy(plain), stored);
    }
    return verifyHashed(plain, stored);
}

bool PasswordHash::verifyHashed(const std::string& plain, const std::string& stored) const {
    HashedForm form;
    if (!parseHashed(stored, form)) {
        // The same work as a real check, so a missing user takes as long as a wrong password.
        derive(plain, Bytes(kSaltBytes), uiIterations);
        return false;
    }
    const Bytes digest = derive(plain, form.salt, form.iterations);
    return CryptoPP::VerifyBufsEqual(digest.data(), form.hash.data(), kHashBytes);
}

bool PasswordHash::needsRehash(const std::string& stored) {
    return stored.compare(0, kPrefix.size(), kPrefix) != 0;
}

std::string PasswordHash::encryptLegacy(const std::string& plain) const {
    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), iv.data());
    Bytes out(plain.size());
    cipher.ProcessData(out.data(), reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
    return toHex(out.data(), out.size(), true);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
