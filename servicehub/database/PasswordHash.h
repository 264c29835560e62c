#pragma once
// Stored user passwords. New ones are salted PBKDF2-HMAC-SHA256 in one
// self-describing text:
//   "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>"
// Rows written by older software hold the password AES-128-CTR encrypted
// under one key and IV, as uppercase hex; these are still accepted, and a
// login replaces them by the hashed form (needsRehash).

#include <array>
#include <cstdint>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class PasswordHash {
public:
    // 100,000 iterations cost about 31 ms on the development machine, so
    // about 310 ms on a board ten times slower.
    static constexpr unsigned kMinIterations = 100000;
    static constexpr unsigned kDefaultIterations = 100000;
    // Stored texts are trusted up to this many iterations (a few seconds).
    static constexpr unsigned kMaxIterations = 10000000;
    static const char* const kDefaultLegacyKey;
    static const char* const kDefaultLegacyIV;

    PasswordHash();

    // std::invalid_argument outside kMinIterations..kMaxIterations.
    void setIterations(unsigned iterations);
    unsigned getIterations() const { return uiIterations; }
    // Key and IV of the older form, 32 hex digits each; std::invalid_argument otherwise.
    void setLegacyKey(const std::string& keyHex, const std::string& ivHex);

    // The hashed form of `plain` with a fresh random salt.
    std::string hash(const std::string& plain) const;
    // Whether `plain` is the password stored as `stored`, in either form, in
    // time independent of where the two differ. An empty or malformed stored
    // text matches nothing.
    bool verify(const std::string& plain, const std::string& stored) const;
    // True for a stored text of the older form.
    static bool needsRehash(const std::string& stored);
    // The older form of `plain` under the configured key and IV.
    std::string encryptLegacy(const std::string& plain) const;

private:
    bool verifyHashed(const std::string& plain, const std::string& stored) const;

    unsigned uiIterations = kDefaultIterations;
    std::array<std::uint8_t, 16> key{};
    std::array<std::uint8_t, 16> iv{};
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
