#include "LoginTokens.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using TALVERON::Database::SQLInt;
using TALVERON::HighLevelCommunication::LoginTokens;

namespace {

TEST(LoginTokens, AreRandomBelowTwoToThe53) {
    LoginTokens tokens;
    std::set<SQLInt> seen;
    SQLInt highest = 0;
    int consecutive = 0;
    SQLInt previous = -1;
    for (int i = 0; i < 1000; ++i) {
        const SQLInt t = tokens.issue(7, 100);
        ASSERT_GT(t, 0);
        ASSERT_LT(t, LoginTokens::kLimit);
        if (t == previous + 1) ++consecutive;
        previous = t;
        highest = std::max(highest, t);
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_LT(consecutive, 3);                       // not a counter
    EXPECT_GE(highest, LoginTokens::kLimit / 2);     // the top bit is used
    EXPECT_TRUE(tokens.contains(previous));
}

TEST(LoginTokens, ZeroAndLiveValuesAreDrawnAgain) {
    // Big-endian draws: 0, then 5 twice, then all bits set, then 6.
    std::vector<std::vector<std::uint8_t>> draws = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 5},
        {0, 0, 0, 0, 0, 0, 0, 5},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0, 0, 0, 6},
    };
    std::size_t next = 0;
    LoginTokens tokens([&](std::uint8_t* buffer, std::size_t size) {
        ASSERT_EQ(size, 8u);
        std::copy(draws.at(next).begin(), draws.at(next).end(), buffer);
        ++next;
    });
    EXPECT_EQ(tokens.issue(1, 10), 5);
    EXPECT_EQ(tokens.issue(1, 11), LoginTokens::kLimit - 1);  // masked to 53 bits
    tokens.withdraw(5);
    draws.push_back({0, 0, 0, 0, 0, 0, 0, 5});
    EXPECT_EQ(tokens.issue(2, 12), 6);
    EXPECT_EQ(tokens.issue(2, 13), 5);  // free again once withdrawn
}

TEST(LoginTokens, KeptWithUserAndTimeUntilWithdrawn) {
    LoginTokens tokens;
    const SQLInt a = tokens.issue(1, 1000);
    const SQLInt b = tokens.issue(2, 2000);
    const SQLInt c = tokens.issue(1, 3000);
    const auto kept = tokens.snapshot();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.back().value, c);
    EXPECT_EQ(kept.back().userId, 1);
    EXPECT_EQ(kept.back().u64IssuedMillis, 3000u);

    EXPECT_TRUE(tokens.withdraw(b));
    EXPECT_FALSE(tokens.withdraw(b));
    EXPECT_FALSE(tokens.contains(b));
    EXPECT_TRUE(tokens.contains(a));

    const SQLInt d = tokens.issue(2, 4000);
    EXPECT_EQ(tokens.withdrawUser(1), 2u);
    EXPECT_FALSE(tokens.contains(a));
    EXPECT_FALSE(tokens.contains(c));
    EXPECT_TRUE(tokens.contains(d));
    EXPECT_EQ(tokens.withdrawUser(1), 0u);

    tokens.clear();
    EXPECT_FALSE(tokens.contains(d));
}

TEST(LoginTokens, IssueAndWithdrawFromManyThreads) {
    LoginTokens tokens;
    std::vector<std::vector<SQLInt>> kept(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const SQLInt v = tokens.issue(t, i);
                if (i % 2 == 0) {
                    EXPECT_TRUE(tokens.withdraw(v));
                } else {
                    kept[t].push_back(v);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(tokens.snapshot().size(), 400u);
    for (const auto& list : kept) {
        for (SQLInt v : list) EXPECT_TRUE(tokens.contains(v));
    }
}

}  // namespace
