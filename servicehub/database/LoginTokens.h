#pragma once
// The live login tokens: random values from the operating system below 2^53
// (they travel as JSON numbers), each kept with its issue time and the user
// it was issued to. A token stands for the one client its login created.
// All operations may run on any thread.

#include "database/SQLInt.h"

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace TALVERON {
namespace HighLevelCommunication {

class LoginTokens {
public:
    static constexpr Database::SQLInt kLimit = Database::SQLInt{1} << 53;

    struct Token {
        Database::SQLInt value;
        std::uint64_t u64IssuedMillis;
        Database::SQLInt userId;
    };
    // Fills a buffer with random bytes; the operating system's source by default.
    using RandomSource = std::function<void(std::uint8_t*, std::size_t)>;

    LoginTokens();
    explicit LoginTokens(RandomSource source);

    // A new token between 1 and 2^53 - 1 that no live token has.
    Database::SQLInt issue(Database::SQLInt userId, std::uint64_t issuedMillis);
    bool contains(Database::SQLInt value) const;
    // Logout and the end of the token's client; false when it was not live.
    bool withdraw(Database::SQLInt value);
    // Every token of the user; how many there were.
    std::size_t withdrawUser(Database::SQLInt userId);
    void clear();
    std::list<Token> snapshot() const;

private:
    Database::SQLInt randomValue() const;

    RandomSource random;
    mutable std::mutex mtx;
    std::list<Token> tokens;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
