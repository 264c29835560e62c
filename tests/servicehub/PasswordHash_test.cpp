// Stored passwords: the hashed form, the older encrypted form checked
// against vectors of an independent implementation, and the settings.

#include "PasswordHash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>

using TALVERON::HighLevelCommunication::PasswordHash;

namespace {

TEST(PasswordHash, HashedFormDescribesItselfAndVerifies) {
    PasswordHash ph;
    const std::string a = ph.hash("Geheim-17");
    const std::string b = ph.hash("Geheim-17");
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(pbkdf2-sha256\$100000\$[0-9a-f]{32}\$[0-9a-f]{64})"))) << a;
    EXPECT_NE(a, b);  // a fresh salt each time
    EXPECT_TRUE(ph.verify("Geheim-17", a));
    EXPECT_TRUE(ph.verify("Geheim-17", b));
    EXPECT_FALSE(ph.verify("geheim-17", a));
    EXPECT_FALSE(ph.verify("Geheim-1", a));
    EXPECT_FALSE(ph.verify("", a));
    EXPECT_FALSE(PasswordHash::needsRehash(a));

    ph.setIterations(150000);
    EXPECT_TRUE(ph.verify("Geheim-17", a));  // the stored count is used
    EXPECT_EQ(ph.hash("x").compare(0, 21, "pbkdf2-sha256$150000$"), 0);
}

TEST(PasswordHash, VerifiesAStoredTextOfAnotherImplementation) {
    // PBKDF2-HMAC-SHA256("Geheim-17", salt 00..0f, 1000 iterations).
    const std::string stored =
        "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
        "b0967f64f7b11e4d0f9d5f74a989100ad547ca45ea55b528ece13aae9adbf06c";
    PasswordHash ph;
    EXPECT_TRUE(ph.verify("Geheim-17", stored));
    EXPECT_FALSE(ph.verify("Geheim-18", stored));
}

TEST(PasswordHash, OlderEncryptedFormIsAcceptedAndMarkedForRehash) {
    // AES-128-CTR under the built-in key and IV; the 40-byte text crosses
    // three counter blocks.
    const struct {
        const char* plain;
        const char* stored;
    } cases[] = {
        {"Geheim-17", "22D5957BC0338DDA92"},
        {"admin", "04D49077C7"},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "1DC88566D126D893DD24BFE56A30222CD3F217B8495DB03A71A25F6634EF38C2B9983283B17423F7"},
    };
    PasswordHash ph;
    for (const auto& c : cases) {
        EXPECT_EQ(ph.encryptLegacy(c.plain), c.stored);
        EXPECT_TRUE(ph.verify(c.plain, c.stored)) << c.plain;
        EXPECT_TRUE(PasswordHash::needsRehash(c.stored));
    }
    EXPECT_FALSE(ph.verify("Geheim-18", "22D5957BC0338DDA92"));
    EXPECT_FALSE(ph.verify("Geheim-17", "22d5957bc0338dda92"));  // the form is upper case

    ph.setLegacyKey("00112233445566778899AABBCCDDEEFF", "0F0E0D0C0B0A09080706050403020100");
    EXPECT_FALSE(ph.verify("Geheim-17", "22D5957BC0338DDA92"));
    EXPECT_TRUE(ph.verify("Geheim-17", "755B1E543A2F0B7067"));
}

TEST(PasswordHash, EmptyOrMalformedStoredTextsMatchNothing) {
    const std::string salt = "$000102030405060708090a0b0c0d0e0f$";
    const std::string hash = "b0967f64f7b11e4d0f9d5f74a989100ad547ca45ea55b528ece13aae9adbf06c";
    const std::string cases[] = {
        "",
        "pbkdf2-sha256$",
        "pbkdf2-sha256$0" + salt + hash,
        "pbkdf2-sha256$01000" + salt + hash,
        "pbkdf2-sha256$-1000" + salt + hash,
        "pbkdf2-sha256$99999999" + salt + hash,  // beyond the trusted count
        "pbkdf2-sha256$1000" + salt + hash.substr(2),
        "pbkdf2-sha256$1000$0001$" + hash,       // salt too short
        "pbkdf2-sha256$1000$00010203040506070809g0b0c0d0e0f$" + hash,
        "pbkdf2-sha256$1000" + salt + hash + "$",
        "pbkdf2-sha1$1000" + salt + hash,
        "22D5957BC0338DDA9",                     // odd number of digits
        "22D5957BC0338DDAZZ",
    };
    PasswordHash ph;
    for (const std::string& stored : cases) EXPECT_FALSE(ph.verify("Geheim-17", stored)) << stored;
    EXPECT_FALSE(ph.verify("", ""));
}

TEST(PasswordHash, SettingsOutOfRangeAreRefused) {
    PasswordHash ph;
    EXPECT_THROW(ph.setIterations(99999), std::invalid_argument);
    EXPECT_THROW(ph.setIterations(PasswordHash::kMaxIterations + 1), std::invalid_argument);
    EXPECT_EQ(ph.getIterations(), PasswordHash::kDefaultIterations);
    for (const char* bad : {"", "00112233445566778899AABBCCDDEE", "00112233445566778899AABBCCDDEEFF00",
                            "00112233445566778899AABBCCDDEEFG"}) {
        EXPECT_THROW(ph.setLegacyKey(bad, PasswordHash::kDefaultLegacyIV), std::invalid_argument) << bad;
        EXPECT_THROW(ph.setLegacyKey("00112233445566778899AABBCCDDEEFF", bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(ph.encryptLegacy("admin"), "04D49077C7");  // a refused key changes nothing
}

TEST(PasswordHash, UnknownUserCostsAsMuchAsAWrongPassword) {
    PasswordHash ph;
    const std::string stored = ph.hash("Geheim-17");
    const auto time = [&](const std::string& s) {
        const auto t0 = std::chrono::steady_clock::now();
        ph.verify("guess", s);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double wrong = time(stored);
    const double missing = time("");
    EXPECT_GT(missing, wrong / 3) << "wrong " << wrong << " s, missing " << missing << " s";
}

}  // namespace
