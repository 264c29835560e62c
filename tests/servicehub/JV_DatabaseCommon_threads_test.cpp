// Logins, logouts and token checks of several clients at once, also while
// the user database is reopened (a facade reset).

#include "UserDatabaseFixture.h"

#include "ExceptionLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace usertest;

namespace {

TEST_F(UserDatabase, ConcurrentLoginsAndLogouts) {
    // Two users of the older form, so that concurrent first logins also rehash.
    const SQLInt a = addUser("anna", hashes.encryptLegacy("Anna-Pw"), 2);
    const SQLInt b = addUser("bert", hashes.encryptLegacy("Bert-Pw"), 1);
    openDb();
    constexpr int kThreads = 4;
    constexpr int kRounds = 4;
    std::vector<std::vector<std::string>> issued(kThreads);
    std::atomic<bool> stop{false};
    std::thread checker([&] {
        std::string probe = "4711";
        while (!stop) db->checkToken(probe);
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&, t] {
            const std::string body =
                t % 2 == 0 ? R"({"USER":"anna","PASS":"Anna-Pw"})" : R"({"USER":"bert","PASS":"Bert-Pw"})";
            for (int i = 0; i < kRounds; ++i) {
                const Login l = login(body);
                EXPECT_TRUE(l.ok);
                std::string token = l.token;
                EXPECT_TRUE(db->checkToken(token));
                issued[t].push_back(token);
                auto out = request("", "TOKN=" + token);
                db->logout(out);
                EXPECT_FALSE(db->checkToken(token));
            }
        });
    }
    for (auto& c : clients) c.join();
    stop = true;
    checker.join();

    std::set<std::string> distinct;
    for (const auto& list : issued) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(db->withdrawUserTokens(a) + db->withdrawUserTokens(b), 0u);
    EXPECT_EQ(telegrams.size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_TRUE(hashes.verify("Anna-Pw", userRow(a)["SPassword"].asString()));
    EXPECT_FALSE(PasswordHash::needsRehash(userRow(b)["SPassword"].asString()));
}

TEST_F(UserDatabase, LoginsWhileTheDatabaseReopens) {
    addUser("anna", hashes.hash("Anna-Pw"), 2);
    openDb();
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 3; ++t) {
        clients.emplace_back([&] {
            while (!stop) {
                Login l;
                auto r = request(R"({"USER":"anna","PASS":"Anna-Pw"})");
                try {
                    l.ok = db->login(r, l.token, l.level, l.answer);
                    if (l.ok) ++done;
                } catch (const ExceptionLog&) {
                    EXPECT_EQ(l.token, "");  // closed in between: refused with an error, no token
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        db->reOpen();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& c : clients) c.join();
    EXPECT_GT(done.load(), 0);
    EXPECT_TRUE(login(R"({"USER":"anna","PASS":"Anna-Pw"})").ok);
}

}  // namespace
