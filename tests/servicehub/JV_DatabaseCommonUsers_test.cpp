// User administration on real SQLite files made from the build's master
// copy: the published user and role lists, add, edit and delete through
// POST /user with hostile bodies, taken names, the administration right,
// the last administrator, stored passwords and the tokens of changed users.

#include "UserDatabaseFixture.h"

#include "ExceptionLog.h"
#include "JsonText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace usertest;

namespace {

const std::string kAdminPw = "Admin-Pw1";

std::string setBody(const std::string& val) {
    return R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":)" + val + "}]}}}";
}

std::string delBody(const std::string& id) {
    return R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":{"ID":)" + id + "}}]}}}";
}

std::string loginBody(const std::string& user, const std::string& pass) {
    Json::Value v;
    v["USER"] = user;
    v["PASS"] = pass;
    return JSON::toText(v);
}

struct Answer {
    bool finished = false;
    std::string body;
    // Of an answer holding one message; -1 otherwise.
    int number() const {
        Json::Value root;
        if (!JSON::parse(body, root) || !root["INST"]["MSG"]["VAL"][0].isObject()) return -1;
        return root["INST"]["MSG"]["VAL"][0]["NR"].asInt();
    }
    std::string text() const {
        Json::Value root;
        JSON::parse(body, root);
        return root["INST"]["MSG"]["VAL"][0]["TXT"].asString();
    }
};

class UserAdministration : public UserDatabase {
protected:
    // An administrator, logged in.
    void openWithAdministrator() {
        admin = addUser("admin", hashes.hash(kAdminPw), 1);
        openDb();
        adminToken = tokenOf("admin", kAdminPw);
        telegrams.clear();  // the login's
    }
    std::string tokenOf(const std::string& user, const std::string& pass) {
        const Login l = login(loginBody(user, pass));
        EXPECT_TRUE(l.ok) << user;
        return l.token;
    }
    bool live(std::string token) { return db->checkToken(token); }

    Answer post(const std::string& body, const std::string& token) {
        vextest::FakeRequest fake("POST", "/user", "TOKN=" + token, body);
        auto r = fake.take();
        db->user(r);
        return Answer{fake.finished(), fake.body()};
    }
    Answer post(const std::string& body) { return post(body, adminToken); }

    // Id -> name of every user row.
    std::map<SQLInt, std::string> users() {
        SQLite check(working());
        check.openConnection();
        const ResultSet r = check.executeQuery("SELECT NUserID, SUser FROM zq_tbl_USER_User");
        std::map<SQLInt, std::string> rows;
        for (std::size_t i = 0; i < r.size(); ++i) rows[r.getInt(i, "NUserID")] = r.getText(i, "SUser");
        return rows;
    }
    // "<null>" for NULL.
    std::string stored(SQLInt id) {
        SQLite check(working());
        check.openConnection();
        const ResultSet r =
            check.executeQuery("SELECT SPassword FROM zq_tbl_USER_User WHERE NUserID = " + std::to_string(id));
        if (r.empty()) return "<no row>";
        return r.isNull(0, "SPassword") ? "<null>" : r.getText(0, "SPassword");
    }
    SQLInt role(SQLInt id) {
        SQLite check(working());
        check.openConnection();
        return check.executeQuery("SELECT NRefGroupID FROM zq_tbl_USER_User WHERE NUserID = " + std::to_string(id))
            .getInt(0, "NRefGroupID");
    }
    // Published user lists and 942 messages since the last call.
    std::pair<int, int> published() {
        int lists = 0;
        int taken = 0;
        for (const Telegram& t : telegrams) {
            const Json::Value& root = t.getRootValue();
            if (root["INST"]["DEL"]["VAL"][0]["DEST"]["PATH"] == "$.USMG.USLI[]") ++lists;
            if (root["INST"]["MSG"]["VAL"][0]["NR"] == kNameTakenNumber) ++taken;
        }
        telegrams.clear();
        return {lists, taken};
    }

    static constexpr int kNameTakenNumber = 942;
    SQLInt admin = 0;
    std::string adminToken;
};

// The texts the clients get: jsoncpp writes members sorted, and entries of
// SET and DEL share one running index.
TEST_F(UserAdministration, ListsPublishedAtOpenAndTheirExactTexts) {
    addUser("admin", hashes.hash(kAdminPw), 1);
    addUser("o\"neil", hashes.hash("Quote-Pw"), 2);
    addUser("guest", "22D5957BC0338DDA92", 3);
    file->executeStm("UPDATE zq_tbl_USER_User SET SHint = 'born \\ 1970', DTLastLogin = 1700000000123 WHERE NUserID = 2");
    file->executeStm("UPDATE zq_tbl_USER_User SET SHint = NULL, DTLastLogin = NULL WHERE NUserID = 3");
    openDb();
    ASSERT_EQ(opened.size(), 2u);
    for (const Telegram& t : opened) {
        EXPECT_EQ(t.sdwFirstWord, 2);
        EXPECT_EQ(t.sdwDestination, 3);
        EXPECT_EQ(t.sdwThirdWord, 0);
        EXPECT_EQ(t.sdwLevel, 20);
    }
    EXPECT_EQ(JSON::toText(opened[0].getRootValue()),
              R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI[]"},"MODE":0}]},"SET":{"VAL":[null,)"
              R"({"DEST":{"PATH":"$.USMG.USLI[]"},"MODE":0,"VAL":{"HINT":"","ID":1,"LAST":{"DU":-1},"NAME":"admin","USRO":{"ID":1}}},)"
              R"({"DEST":{"PATH":"$.USMG.USLI[]"},"MODE":0,"VAL":{"HINT":"born \\ 1970","ID":2,"LAST":{"DU":1700000000123},"NAME":"o\"neil","USRO":{"ID":2}}},)"
              R"({"DEST":{"PATH":"$.USMG.USLI[]"},"MODE":0,"VAL":{"HINT":"","ID":3,"LAST":{"DU":0},"NAME":"guest","USRO":{"ID":3}}}]}}})");
    EXPECT_EQ(JSON::toText(opened[1].getRootValue()),
              R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.USMG.USRO[]"},"MODE":0}]},"SET":{"VAL":[null,)"
              R"({"DEST":{"PATH":"$.USMG.USRO[]"},"MODE":0,"VAL":{"DESC":{"ID":1,"T":"Administrator"},"ID":1}},)"
              R"({"DEST":{"PATH":"$.USMG.USRO[]"},"MODE":0,"VAL":{"DESC":{"ID":2,"T":"User"},"ID":2}},)"
              R"({"DEST":{"PATH":"$.USMG.USRO[]"},"MODE":0,"VAL":{"DESC":{"ID":7,"T":"Guest"},"ID":3}}]}}})");
}

TEST_F(UserAdministration, EmptyUserTableListsNothing) {
    openDb();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(JSON::toText(opened[0].getRootValue()),
              R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI[]"},"MODE":0}]}}})");
}

// Each case's effect on the table and the published telegrams; the cases
// run in order on one database.
TEST_F(UserAdministration, UserBodies) {
    openWithAdministrator();
    const std::map<SQLInt, std::string> start = users();
    const struct {
        const char* what;
        std::string body;
        bool raises;
        int number;  // the answer's message; -1 empty
        std::map<SQLInt, std::string> after;
        int lists;
        int taken;
    } cases[] = {
        {"add", setBody(R"({"ID":-1,"NAME":"Tech","PW":"Tech-Pw","HINT":"h","USRO":{"ID":2}})"), false, -1,
         {{1, "admin"}, {2, "tech"}}, 1, 0},
        {"add without a password", setBody(R"({"ID":-1,"NAME":"nopw","USRO":{"ID":2}})"), false, -1,
         {{1, "admin"}, {2, "tech"}, {3, "nopw"}}, 1, 0},
        {"edit of a missing id", setBody(R"({"ID":77,"NAME":"ghost","USRO":{"ID":2}})"), false, -1,
         {{1, "admin"}, {2, "tech"}, {3, "nopw"}}, 1, 0},
        {"name bound, not spliced", setBody(R"({"ID":-1,"NAME":"x'); DELETE FROM zq_tbl_USER_User; --","USRO":{"ID":2}})"),
         false, -1, {{1, "admin"}, {2, "tech"}, {3, "nopw"}, {4, "x'); delete from zq_tbl_user_user; --"}}, 1, 0},
        {"no ID", setBody(R"({"NAME":"noid","USRO":{"ID":2}})"), false, -1, {}, 0, 0},
        {"null ID", setBody(R"({"ID":null,"NAME":"noid"})"), false, -1, {}, 0, 0},
        {"VAL no object", setBody(R"("ID")"), false, -1, {}, 0, 0},
        {"ID a string", setBody(R"({"ID":"-1","NAME":"s","USRO":{"ID":2}})"), true, -1, {}, 0, 0},
        {"ID a fraction", setBody(R"({"ID":2.5,"NAME":"s","USRO":{"ID":2}})"), true, -1, {}, 0, 0},
        {"ID a boolean", setBody(R"({"ID":true,"NAME":"s","USRO":{"ID":2}})"), true, -1, {}, 0, 0},
        {"NAME an array", setBody(R"({"ID":-1,"NAME":["s"],"USRO":{"ID":2}})"), true, -1, {}, 0, 0},
        {"PW an object", setBody(R"({"ID":-1,"NAME":"s","PW":{"a":1},"USRO":{"ID":2}})"), true, -1, {}, 0, 0},
        {"USRO a number", setBody(R"({"ID":-1,"NAME":"s","USRO":2})"), true, -1, {}, 0, 0},
        {"unknown role", setBody(R"({"ID":-1,"NAME":"s","USRO":{"ID":99}})"), true, -1, {}, 0, 0},
        {"no role", setBody(R"({"ID":-1,"NAME":"s"})"), true, -1, {}, 0, 0},
        {"other path", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USRO"},"MODE":0,"VAL":{"ID":-1}}]}}})", false, 0,
         {}, 0, 0},
        {"no instruction", R"({"INST":{}})", false, 0, {}, 0, 0},
        {"not JSON", "ID=-1&NAME=s", false, 0, {}, 0, 0},
        {"empty", "", false, 0, {}, 0, 0},
        {"lists not objects", R"({"INST":{"SET":{"VAL":"x"},"DEL":[1]}})", false, 0, {}, 0, 0},
    };
    std::map<SQLInt, std::string> expected = start;
    for (const auto& c : cases) {
        Answer a;
        if (c.raises) {
            vextest::FakeRequest fake("POST", "/user", "TOKN=" + adminToken, c.body);
            auto r = fake.take();
            try {
                db->user(r);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const ExceptionLog& e) {
                EXPECT_STREQ(e.what(), "JV_DatabaseCommon::user() failed") << c.what;
            }
            a = Answer{fake.finished(), fake.body()};
        } else {
            a = post(c.body);
        }
        EXPECT_TRUE(a.finished) << c.what;
        EXPECT_EQ(a.number(), c.number) << c.what << ": " << a.body;
        if (c.number == 0) {
            EXPECT_EQ(a.text(), "Invalid Instruction User") << c.what;
        }
        if (c.number == -1) {
            EXPECT_EQ(a.body, "") << c.what;
        }
        if (!c.after.empty()) expected = c.after;
        EXPECT_EQ(users(), expected) << c.what;
        EXPECT_EQ(published(), std::make_pair(c.lists, c.taken)) << c.what;
    }
    EXPECT_EQ(stored(3), "<null>");
}

TEST_F(UserAdministration, DeleteBodies) {
    openWithAdministrator();
    for (const char* name : {"u2", "u3", "u4", "u5", "u6", "u7", "u8"}) addUser(name, hashes.hash("Pw-12345"), 2);
    const struct {
        const char* what;
        std::string id;  // JSON
        bool raises;
        std::vector<SQLInt> gone;
        int lists;
    } cases[] = {
        {"always true", R"("1 OR 1=1")", false, {}, 0},
        {"another always true", R"("0 OR NUserID>0")", false, {}, 0},
        {"a second statement", R"("2; DELETE FROM zq_tbl_USER_User")", false, {}, 0},
        {"a comment", R"("2--")", false, {}, 0},
        {"empty", R"("")", false, {}, 0},
        {"commas only", R"(",,")", false, {}, 0},
        {"not decimal", R"("0x3,3e0,3.0,three")", false, {}, 0},
        {"beyond 64 bits", R"("99999999999999999999")", false, {}, 0},
        {"null", "null", false, {}, 0},
        {"a run of commas, blanks", R"(" 2 ,, 3")", false, {2, 3}, 1},
        {"one of two", R"("x,4")", false, {4}, 1},
        {"a JSON number", "5", false, {5}, 1},
        {"a missing id still publishes", R"("99")", false, {}, 1},
        {"leading and trailing commas, signs", R"(",+6,-7,")", false, {6}, 1},
        {"an array", R"(["7"])", true, {}, 0},
        {"an object", R"({"ID":"7"})", true, {}, 0},
    };
    std::map<SQLInt, std::string> expected = users();
    for (const auto& c : cases) {
        if (c.raises) {
            vextest::FakeRequest fake("POST", "/user", "TOKN=" + adminToken, delBody(c.id));
            auto r = fake.take();
            EXPECT_THROW(db->user(r), ExceptionLog) << c.what;
            EXPECT_TRUE(fake.finished()) << c.what;
        } else {
            const Answer a = post(delBody(c.id));
            EXPECT_TRUE(a.finished) << c.what;
            EXPECT_EQ(a.body, "") << c.what;
        }
        for (SQLInt id : c.gone) expected.erase(id);
        EXPECT_EQ(users(), expected) << c.what;
        EXPECT_EQ(published().first, c.lists) << c.what;
    }
    EXPECT_EQ(users().count(admin), 1u);
}

TEST_F(UserAdministration, BothEntriesEditThenDeleteAndAnswerOnce) {
    openWithAdministrator();
    const SQLInt tech = addUser("tech", hashes.hash("Tech-Pw"), 2);
    const SQLInt other = addUser("other", hashes.hash("Other-Pw"), 2);
    const std::string body =
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":{"ID":)" + std::to_string(tech) +
        R"(,"NAME":"techie","USRO":{"ID":2}}}]},"DEL":{"VAL":[null,{"DEST":{"PATH":"$.USMG.USLI"},"MODE":0,"VAL":{"ID":")" +
        std::to_string(other) + R"("}}]}}})";
    const Answer a = post(body);
    EXPECT_TRUE(a.finished);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(users(), (std::map<SQLInt, std::string>{{admin, "admin"}, {tech, "techie"}}));
    EXPECT_EQ(published().first, 2);
}

// A name is taken when a row of that name exists, whatever its password.
TEST_F(UserAdministration, TakenNamesAreRefusedOnAddAndEdit) {
    openWithAdministrator();
    const SQLInt tech = addUser("tech", hashes.hash("Tech-Pw"), 2);
    SQLite more(working());
    more.openConnection();
    more.executeStm("INSERT INTO zq_tbl_USER_User (SUser, SPassword, NRefGroupID) VALUES ('nopw', NULL, 2)");
    more.executeStm("INSERT INTO zq_tbl_USER_User (SUser, SPassword, NRefGroupID) VALUES ('empty', '', 2)");
    more.closeConnection();
    const auto before = users();
    const struct {
        const char* what;
        std::string val;
    } refused[] = {
        {"add, other case", R"({"ID":-1,"NAME":"TECH","PW":"x-12345","USRO":{"ID":2}})"},
        {"add, a user without password", R"({"ID":-1,"NAME":"NoPw","PW":"x-12345","USRO":{"ID":2}})"},
        {"add, a user with the empty password", R"({"ID":-1,"NAME":"empty","USRO":{"ID":2}})"},
        {"edit to another user's name", R"({"ID":)" + std::to_string(admin) + R"(,"NAME":"Tech","USRO":{"ID":1}})"},
        {"edit to a passwordless user's name", R"({"ID":)" + std::to_string(tech) + R"(,"NAME":"nopw","PW":"New-Pw1","USRO":{"ID":2}})"},
    };
    const std::string techStored = stored(tech);
    for (const auto& c : refused) {
        const Answer a = post(setBody(c.val));
        EXPECT_EQ(a.body, "") << c.what;
        EXPECT_EQ(users(), before) << c.what;
        EXPECT_EQ(published(), std::make_pair(0, 1)) << c.what;
    }
    EXPECT_EQ(stored(tech), techStored);

    // A user keeps the own name, in any case.
    post(setBody(R"({"ID":)" + std::to_string(tech) + R"(,"NAME":"TeCh","HINT":"x","USRO":{"ID":2}})"));
    EXPECT_EQ(published(), std::make_pair(1, 0));
    EXPECT_EQ(users()[tech], "tech");
}

TEST_F(UserAdministration, NameTakenMessage) {
    openWithAdministrator();
    post(setBody(R"({"ID":-1,"NAME":"Admin","PW":"x-12345","USRO":{"ID":2}})"));
    ASSERT_EQ(telegrams.size(), 1u);
    const Telegram& t = telegrams[0];
    EXPECT_EQ(t.sdwFirstWord, 8);
    EXPECT_EQ(t.sdwDestination, 2);
    const Json::Value& msg = t.getRootValue()["INST"]["MSG"]["VAL"][0];
    EXPECT_EQ(msg["NR"], 942) << JSON::toText(msg);
    EXPECT_EQ(msg["TXT"], "UserName exists");
    EXPECT_EQ(JSON::toText(msg["TYP"]), "1");
}

// Passwords are hashed; an edit without "PW" keeps the stored one.
TEST_F(UserAdministration, PasswordsAreStoredHashed) {
    openWithAdministrator();
    post(setBody(R"({"ID":-1,"NAME":"tech","PW":"Tech-Pw","USRO":{"ID":2}})"));
    const SQLInt tech = users().rbegin()->first;
    const std::string first = stored(tech);
    EXPECT_FALSE(PasswordHash::needsRehash(first)) << first;
    EXPECT_EQ(first.compare(0, 14, "pbkdf2-sha256$"), 0) << first;
    EXPECT_TRUE(hashes.verify("Tech-Pw", first));

    post(setBody(R"({"ID":)" + std::to_string(tech) + R"(,"NAME":"tech","HINT":"new hint","USRO":{"ID":2}})"));
    EXPECT_EQ(stored(tech), first);
    post(setBody(R"({"ID":)" + std::to_string(tech) + R"(,"NAME":"tech","PW":"Other-Pw","USRO":{"ID":2}})"));
    EXPECT_TRUE(hashes.verify("Other-Pw", stored(tech)));
    EXPECT_FALSE(login(loginBody("tech", "Tech-Pw")).ok);
    EXPECT_TRUE(login(loginBody("tech", "Other-Pw")).ok);
}

TEST_F(UserAdministration, RequestDumpAndListsCarryNoPassword) {
    openWithAdministrator();
    vextest::LogCapture log;
    post(setBody(R"({"ID":-1,"NAME":"tech","PW":"Very-Secret-17","USRO":{"ID":2}})"));
    const SQLInt tech = users().rbegin()->first;
    EXPECT_TRUE(log.contains("JV_DatabaseCommon Request Received"));
    EXPECT_TRUE(log.contains("Send all DatabaseUser"));
    const std::string hashed = stored(tech);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Very-Secret-17"), std::string::npos) << line;
        EXPECT_EQ(line.find(hashed.substr(hashed.rfind('$') + 1)), std::string::npos) << line;
        EXPECT_EQ(line.find(adminToken), std::string::npos) << line;
    }
    ASSERT_FALSE(telegrams.empty());
    const std::string list = JSON::toText(telegrams.back().getRootValue());
    EXPECT_EQ(list.find("Very-Secret-17"), std::string::npos);
    EXPECT_EQ(list.find("pbkdf2"), std::string::npos);
    EXPECT_EQ(list.find("PW"), std::string::npos);
}

// Only a live token of a user whose role has the administration right now.
TEST_F(UserAdministration, OnlyAnAdministratorMayChangeUsers) {
    openWithAdministrator();
    addUser("tech", hashes.hash("Tech-Pw"), 2);
    const SQLInt second = addUser("second", hashes.hash("Second-Pw"), 1);
    const std::string techToken = tokenOf("tech", "Tech-Pw");
    const std::string secondToken = tokenOf("second", "Second-Pw");
    const std::string add = setBody(R"({"ID":-1,"NAME":"Intruder","PW":"x-12345","USRO":{"ID":1}})");
    const auto before = users();
    for (const std::string& token : {techToken, std::string(), std::string("4711"), std::string("12ab"),
                                     std::string("99999999999999999999")}) {
        const Answer a = post(add, token);
        EXPECT_EQ(a.number(), 1037) << token;
        EXPECT_EQ(a.text(), "Access denied") << token;
        EXPECT_EQ(post(delBody("\"" + std::to_string(admin) + "\""), token).number(), 1037) << token;
    }
    EXPECT_EQ(users(), before);
    EXPECT_EQ(published(), std::make_pair(0, 0));

    // Demoted by another administrator: the token that had the right has it no more.
    EXPECT_EQ(post(setBody(R"({"ID":)" + std::to_string(second) + R"(,"NAME":"second","USRO":{"ID":2}})")).body, "");
    EXPECT_EQ(role(second), 2);
    EXPECT_EQ(post(add, secondToken).number(), 1037);
    EXPECT_EQ(post(add, adminToken).body, "");
    EXPECT_EQ(users().size(), before.size() + 1);
}

TEST_F(UserAdministration, TheLastAdministratorStays) {
    openWithAdministrator();
    const SQLInt tech = addUser("tech", hashes.hash("Tech-Pw"), 2);
    const std::string self = std::to_string(admin);
    const struct {
        const char* what;
        std::string body;
        int number;
        SQLInt roleAfter;
    } alone[] = {
        {"delete", delBody("\"" + self + "\""), 1045, 1},
        {"delete among others", delBody("\"" + std::to_string(tech) + "," + self + "\""), 1045, 1},
        {"demote", setBody(R"({"ID":)" + self + R"(,"NAME":"admin","USRO":{"ID":2}})"), 1045, 1},
        {"demote to a role without rights", setBody(R"({"ID":)" + self + R"(,"NAME":"admin","USRO":{"ID":3}})"), 1045, 1},
        {"edit keeping the role", setBody(R"({"ID":)" + self + R"(,"NAME":"admin","HINT":"h","USRO":{"ID":1}})"), -1, 1},
    };
    for (const auto& c : alone) {
        const Answer a = post(c.body);
        EXPECT_TRUE(a.finished) << c.what;
        EXPECT_EQ(a.number(), c.number) << c.what << ": " << a.body;
        if (c.number == 1045) {
            EXPECT_EQ(a.text(), "Last Administrator") << c.what;
        }
        EXPECT_EQ(users().count(admin), 1u) << c.what;
        EXPECT_EQ(role(admin), c.roleAfter) << c.what;
    }
    EXPECT_EQ(users().count(tech), 0u) << "the other id of the list is deleted";

    // With a second administrator one may go, and the other then stays.
    const SQLInt second = addUser("second", hashes.hash("Second-Pw"), 1);
    const Answer both = post(delBody("\"" + std::to_string(second) + "," + self + "\""));
    EXPECT_EQ(both.number(), 1045);
    EXPECT_EQ(users().count(second), 0u);
    EXPECT_EQ(users().count(admin), 1u);
    const SQLInt third = addUser("third", hashes.hash("Third-Pw"), 1);
    EXPECT_EQ(post(setBody(R"({"ID":)" + self + R"(,"NAME":"admin","USRO":{"ID":2}})")).body, "");
    EXPECT_EQ(role(admin), 2);
    EXPECT_EQ(post(delBody("\"" + std::to_string(third) + "\""), tokenOf("third", "Third-Pw")).number(), 1045);
}

TEST_F(UserAdministration, NewPasswordOrDeletionWithdrawsTheUsersTokens) {
    openWithAdministrator();
    const SQLInt tech = addUser("tech", hashes.hash("Tech-Pw"), 2);
    const SQLInt other = addUser("other", hashes.hash("Other-Pw"), 2);
    const std::string first = tokenOf("tech", "Tech-Pw");
    const std::string second = tokenOf("tech", "Tech-Pw");
    const std::string others = tokenOf("other", "Other-Pw");

    post(setBody(R"({"ID":)" + std::to_string(tech) + R"(,"NAME":"tech","HINT":"h","USRO":{"ID":2}})"));
    EXPECT_TRUE(live(first)) << "an edit without a password keeps the tokens";
    post(setBody(R"({"ID":)" + std::to_string(tech) + R"(,"NAME":"tech","PW":"New-Pw1","USRO":{"ID":2}})"));
    EXPECT_FALSE(live(first));
    EXPECT_FALSE(live(second));
    EXPECT_TRUE(live(others));
    EXPECT_TRUE(live(adminToken));

    const std::string third = tokenOf("tech", "New-Pw1");
    post(delBody("\"" + std::to_string(tech) + "\""));
    EXPECT_FALSE(live(third));
    EXPECT_TRUE(live(others));
    EXPECT_EQ(db->withdrawUserTokens(other), 1u);
}

// Runs a change once, the next time the time is read: a login reads it
// after its checks, just before it issues the token.
class ClockWithAHook : public Clock {
public:
    std::uint64_t u64NowMillis() override {
        std::function<void()> run;
        run.swap(hook);
        if (run) run();
        return kNow;
    }
    void vSleepMillis(std::uint64_t) override {}
    std::function<void()> hook;
};

TEST_F(UserAdministration, ChangeDuringALoginLeavesNoLiveToken) {
    auto clock = std::make_shared<ClockWithAHook>();
    setDefaultClock(clock);
    db = std::make_unique<JV_DatabaseCommon>();
    setDefaultClock(nullptr);
    openWithAdministrator();
    const SQLInt deleted = addUser("deleted", hashes.hash("Tech-Pw"), 2);
    const SQLInt renewed = addUser("renewed", hashes.hash("Tech-Pw"), 2);
    const struct {
        const char* user;
        SQLInt id;
        std::string change;
    } cases[] = {
        {"deleted", deleted, delBody("\"" + std::to_string(deleted) + "\"")},
        {"renewed", renewed,
         setBody(R"({"ID":)" + std::to_string(renewed) + R"(,"NAME":"renewed","PW":"New-Pw1","USRO":{"ID":2}})")},
    };
    for (const auto& c : cases) {
        clock->hook = [&] { EXPECT_EQ(post(c.change).body, "") << c.user; };
        const Login l = login(loginBody(c.user, "Tech-Pw"));
        EXPECT_FALSE(clock->hook) << "the change ran";
        EXPECT_FALSE(l.ok) << c.user;
        EXPECT_EQ(l.token, "") << c.user;
        EXPECT_EQ(db->withdrawUserTokens(c.id), 0u) << c.user;
    }
    EXPECT_EQ(users().count(deleted), 0u);
    EXPECT_TRUE(login(loginBody("renewed", "New-Pw1")).ok);
}

// Called directly: a closed database fails add and edit with the answer
// finished and the lock free; a delete fails per id and publishes nothing.
TEST_F(UserAdministration, ClosedDatabase) {
    openWithAdministrator();
    db->close();
    const struct {
        const char* what;
        std::string body;
        bool add;
        const char* error;
        const char* diagnostic;
    } cases[] = {
        {"add", setBody(R"({"ID":-1,"NAME":"tech","USRO":{"ID":2}})"), true, "JV_DatabaseCommon::addEditUser() failed",
         "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_user)"},
        {"delete", delBody(R"("1,2")"), false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        vextest::FakeRequest fake("POST", "/user", "", c.body);
        auto r = fake.take();
        std::string text = c.body;
        Telegram body;
        body.setRepresentation(text);
        try {
            if (c.add) {
                db->addEditUser(r, body);
            } else {
                db->deleteUser(r, body);
            }
            EXPECT_EQ(c.error, nullptr) << c.what;
        } catch (const ExceptionLog& e) {
            ASSERT_NE(c.error, nullptr) << c.what;
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_NE(e.diagnostic().find(c.diagnostic), std::string::npos) << e.diagnostic();
        }
        EXPECT_TRUE(fake.finished()) << c.what;
        EXPECT_EQ(fake.body(), "") << c.what;
    }
    EXPECT_TRUE(telegrams.empty());
    try {
        db->sendAllUsers();
        ADD_FAILURE() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseCommon::sendAllUsers() failed");
    }
    EXPECT_THROW(db->sendAllRoles(), ExceptionLog);

    db->open();
    adminToken = tokenOf("admin", kAdminPw);
    EXPECT_EQ(post(setBody(R"({"ID":-1,"NAME":"tech","USRO":{"ID":2}})")).body, "");
    EXPECT_EQ(users().size(), 2u);
}

}  // namespace
