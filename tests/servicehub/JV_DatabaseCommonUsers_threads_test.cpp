// A login that runs while an administrator deletes its user or gives it a
// new password ends without a live token.

#include "UserDatabaseFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace usertest;

namespace {

std::string setBody(const std::string& val) {
    return R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":)" + val + "}]}}}";
}

std::string delBody(const std::string& id) {
    return R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":{"ID":")" + id + "\"}}]}}}";
}

TEST_F(UserDatabase, LoginRacingADeletionOrANewPasswordLeavesNoLiveToken) {
    // The racing logins check a slow hash (about half a second), the
    // change comes meanwhile.
    PasswordHash slow;
    slow.setIterations(1500000);
    const std::string stored = slow.hash("Tech-Pw");
    addUser("admin", hashes.hash("Admin-Pw1"), 1);
    const SQLInt deleted = addUser("deleted", stored, 2);
    const SQLInt renewed = addUser("renewed", stored, 2);
    openDb();
    const Login admin = login(R"({"USER":"admin","PASS":"Admin-Pw1"})");
    ASSERT_TRUE(admin.ok);
    const struct {
        const char* user;
        std::string change;
    } cases[] = {
        {"deleted", delBody(std::to_string(deleted))},
        {"renewed", setBody(R"({"ID":)" + std::to_string(renewed) + R"(,"NAME":"renewed","PW":"New-Pw1","USRO":{"ID":2}})")},
    };
    for (const auto& c : cases) {
        Login racing;
        std::thread client([&] { racing = login(std::string(R"({"USER":")") + c.user + R"(","PASS":"Tech-Pw"})"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        vextest::FakeRequest fake("POST", "/user", "TOKN=" + admin.token, c.change);
        auto r = fake.take();
        db->user(r);
        client.join();
        EXPECT_FALSE(racing.ok) << c.user;
        EXPECT_EQ(racing.token, "") << c.user;
    }
    EXPECT_EQ(db->withdrawUserTokens(deleted) + db->withdrawUserTokens(renewed), 0u);
}

}  // namespace
