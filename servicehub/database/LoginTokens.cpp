#include "LoginTokens.h"

#include <cryptopp/osrng.h>

#include <algorithm>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

using Database::SQLInt;

namespace {

void osRandom(std::uint8_t* buffer, std::size_t size) { CryptoPP::OS_GenerateRandomBlock(false, buffer, size); }

}  // namespace

LoginTokens::LoginTokens() : random(osRandom) {}

LoginTokens::LoginTokens(RandomSource source) : random(std::move(source)) {}

SQLInt LoginTokens::randomValue() const {
    std::uint8_t bytes[8];
    random(bytes, sizeof bytes);
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes) value = value << 8 | b;
    return static_cast<SQLInt>(value & static_cast<std::uint64_t>(kLimit - 1));
}

SQLInt LoginTokens::issue(SQLInt userId, std::uint64_t issuedMillis) {
    std::lock_guard<std::mutex> lock(mtx);
    SQLInt value = 0;
    // 0 is refused, and so is a live value: both are all but impossible.
    while (value == 0 || std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) { return t.value == value; })) {
        value = randomValue();
    }
    tokens.push_back(Token{value, issuedMillis, userId});
    return value;
}

bool LoginTokens::contains(SQLInt value) const {
    std::lock_guard<std::mutex> lock(mtx);
    return std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) { return t.value == value; });
}

bool LoginTokens::withdraw(SQLInt value) {
    std::lock_guard<std::mutex> lock(mtx);
    const auto it = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) { return t.value == value; });
    if (it == tokens.end()) return false;
    tokens.erase(it);
    return true;
}

std::size_t LoginTokens::withdrawUser(SQLInt userId) {
    std::lock_guard<std::mutex> lock(mtx);
    const std::size_t before = tokens.size();
    tokens.remove_if([&](const Token& t) { return t.userId == userId; });
    return before - tokens.size();
}

void LoginTokens::clear() {
    std::lock_guard<std::mutex> lock(mtx);
    tokens.clear();
}

std::list<LoginTokens::Token> LoginTokens::snapshot() const {
    std::lock_guard<std::mutex> lock(mtx);
    return tokens;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
