// The user database on real SQLite files made from the build's master copy:
// configuration, login with its answer, level and last-login update,
// passwords of both stored forms, and the login tokens.

#include "UserDatabaseFixture.h"

#include "ExceptionLog.h"
#include "JsonText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace usertest;

namespace {

std::string withToken(std::string text, const std::string& token) {
    const std::size_t at = text.find("<T>");
    if (at != std::string::npos) text.replace(at, 3, token);
    return text;
}

TEST_F(UserDatabase, LoginBodies) {
    const SQLInt tech = addUser("tech", hashes.hash("Tech-Pw"), 2);
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);
    const SQLInt guest = addUser("guest", hashes.hash("Guest-Pw"), 3);  // a role without rights
    const SQLInt quote = addUser("o\"neil", hashes.hash("Quote-Pw"), 2);
    openDb();
    const std::string adminAnswer =
        R"({"CLNT":{"US":{"ID":)" + std::to_string(admin) + R"(,"NAME":"admin"},"TOKN":<T>,)"
        R"("RIGT":{"DACT":{"AUT":true},"MEAS":{"AUT":true},"USMG":{"AUT":true}},"ROLE":{"ID":1,"T":"Administrator"}}})";
    const struct {
        const char* body;
        bool ok;
        int level;
        std::string answer;
    } cases[] = {
        {R"({"USER":"Admin","PASS":"Admin-Pw1"})", true, 0, adminAnswer},
        {R"({"USER":"ADMIN","PASS":"Admin-Pw1","LANG":"de"})", true, 0, adminAnswer},
        {R"({"USER":"tech","PASS":"Tech-Pw"})", true, 20,
         R"({"CLNT":{"US":{"ID":)" + std::to_string(tech) + R"(,"NAME":"tech"},"TOKN":<T>,)"
         R"("RIGT":{"DACT":{"AUT":true},"MEAS":{"AUT":true},"USMG":{"AUT":false}},"ROLE":{"ID":2,"T":"User"}}})"},
        {R"({"USER":"Guest","PASS":"Guest-Pw"})", true, 30,
         R"({"CLNT":{"US":{"ID":)" + std::to_string(guest) +
             R"(,"NAME":"guest"},"TOKN":<T>,"ROLE":{"ID":7,"T":"Guest"}}})"},
        {R"({"USER":"admin","PASS":"admin-pw1"})", false, 20, ""},  // passwords keep their case
        {R"({"USER":"admin","PASS":"Admin-Pw"})", false, 20, ""},
        {R"({"USER":"nobody","PASS":"Admin-Pw1"})", false, 20, ""},
        {R"({"USER":"admin"})", false, 20, ""},
        {R"({"PASS":"Admin-Pw1"})", false, 20, ""},
        {R"({"USER":"","PASS":"Admin-Pw1"})", false, 20, ""},
        {R"({"USER":"admin","PASS":""})", false, 20, ""},
        {R"({"USER":"admin","PASS":null})", false, 20, ""},
        {R"({"USER":"admin","PASS":12345})", false, 20, ""},
        {R"({"USER":["admin"],"PASS":"Admin-Pw1"})", false, 20, ""},
        {R"([{"USER":"admin","PASS":"Admin-Pw1"}])", false, 20, ""},
        {R"("admin")", false, 20, ""},
        {"USER=admin&PASS=Admin-Pw1", false, 20, ""},
        {R"({"USER":"admin","PASS":"Admin-Pw1")", false, 20, ""},
        {"", false, 20, ""},
        {R"({"USER":"O\"Neil","PASS":"Quote-Pw"})", true, 20,
         R"({"CLNT":{"US":{"ID":)" + std::to_string(quote) + R"(,"NAME":"o\"neil"},"TOKN":<T>,)"
         R"("RIGT":{"DACT":{"AUT":true},"MEAS":{"AUT":true},"USMG":{"AUT":false}},"ROLE":{"ID":2,"T":"User"}}})"},
    };
    for (const auto& c : cases) {
        const Login l = login(c.body);
        EXPECT_EQ(l.ok, c.ok) << c.body;
        EXPECT_EQ(l.level, c.level) << c.body;
        EXPECT_EQ(l.answer, withToken(c.answer, l.token)) << c.body;
        EXPECT_EQ(l.token.empty(), !c.ok) << c.body;
        if (c.ok) {
            Json::Value parsed;
            ASSERT_TRUE(JSON::parse(l.answer, parsed)) << l.answer;
            EXPECT_EQ(std::to_string(parsed["CLNT"]["TOKN"].asInt64()), l.token);
            std::string token = l.token;
            EXPECT_TRUE(db->checkToken(token));
        }
    }
}


TEST_F(UserDatabase, RefusedLoginsChangeNothing) {
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);
    openDb();
    for (const char* body : {R"({"USER":"admin","PASS":"wrong"})", R"({"USER":"nobody","PASS":"x"})", "[]"}) {
        EXPECT_FALSE(login(body).ok) << body;
    }
    EXPECT_TRUE(telegrams.empty());
    EXPECT_EQ(userRow(admin)["DTLastLogin"].asDouble(), -1.0);
    EXPECT_EQ(db->withdrawUserTokens(admin), 0u);
}

TEST_F(UserDatabase, LoginRecordsItsTimeAndPublishesIt) {
    addUser("tech", hashes.hash("Tech-Pw"), 2);
    addUser("other", hashes.hash("Other-Pw"), 2);
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);  // third in the list
    const SQLInt guest = addUser("guest", hashes.hash("Guest-Pw"), 3);   // no rights row
    openDb();

    ASSERT_TRUE(login(R"({"USER":"admin","PASS":"Admin-Pw1"})").ok);
    EXPECT_EQ(userRow(admin)["DTLastLogin"].asDouble(), static_cast<double>(kNow));
    ASSERT_EQ(telegrams.size(), 1u);
    const Telegram& t = telegrams[0];
    EXPECT_EQ(t.sdwFirstWord, 2);
    EXPECT_EQ(t.sdwDestination, 3);
    EXPECT_EQ(t.sdwThirdWord, 0);
    EXPECT_EQ(t.sdwLevel, 20);
    EXPECT_EQ(JSON::toText(t.getRootValue()),
              R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.USMG.USLI[2].LAST.DU"},"MODE":0,"VAL":1700000000123}]}}})");

    // A user whose role has no rights row is found by the id of the user row.
    clock->advance(5);
    ASSERT_TRUE(login(R"({"USER":"guest","PASS":"Guest-Pw"})").ok);
    EXPECT_EQ(userRow(guest)["DTLastLogin"].asDouble(), static_cast<double>(kNow + 5));
    EXPECT_EQ(userRow(admin)["DTLastLogin"].asDouble(), static_cast<double>(kNow));
    ASSERT_EQ(telegrams.size(), 2u);
    EXPECT_EQ(telegrams[1].getRootValue()["INST"]["SET"]["VAL"][0]["DEST"]["PATH"], "$.USMG.USLI[3].LAST.DU");

    // Missing from the published list: the row is written, nothing is published.
    master.getRootValue()["USMG"]["USLI"].resize(1);
    ASSERT_TRUE(login(R"({"USER":"admin","PASS":"Admin-Pw1"})").ok);
    EXPECT_EQ(telegrams.size(), 2u);
}

TEST_F(UserDatabase, RightsRowsWithoutKeyOrValueAreLeftOut) {
    file->executeStm("DELETE FROM zq_tbl_Setting_DATA");
    file->executeStm("INSERT INTO zq_tbl_Setting_DATA (SKey, SValue) VALUES ('DACT', NULL)");
    file->executeStm("INSERT INTO zq_tbl_USER_MD_Right (NRefGroupID, SKey, SValue) VALUES (3, NULL, 'true')");
    file->executeStm("INSERT INTO zq_tbl_USER_MD_Right (NRefGroupID, SKey, SValue) VALUES (3, 'MEAS', NULL)");
    addUser("guest", hashes.hash("Guest-Pw"), 3);
    openDb();
    const auto l = login(R"({"USER":"guest","PASS":"Guest-Pw"})");
    ASSERT_TRUE(l.ok);
    EXPECT_NE(l.answer.find(R"(,"RIGT":{},"ROLE":{"ID":7,"T":"Guest"}}})"), std::string::npos) << l.answer;
}

TEST_F(UserDatabase, RightValuesThatAreNoJsonLiteralBecomeStrings) {
    file->executeStm("UPDATE zq_tbl_Setting_DATA SET SValue = '1' WHERE SKey = 'DACT'");
    file->executeStm("UPDATE zq_tbl_Setting_DATA SET SValue = 'yes\"}' WHERE SKey = 'MEAS'");
    addUser("tech", hashes.hash("Tech-Pw"), 2);
    openDb();
    const auto l = login(R"({"USER":"tech","PASS":"Tech-Pw"})");
    ASSERT_TRUE(l.ok);
    EXPECT_NE(l.answer.find(R"("RIGT":{"DACT":{"AUT":1},"MEAS":{"AUT":"yes\"}"},"USMG":{"AUT":false}})"),
              std::string::npos)
        << l.answer;
    Json::Value parsed;
    EXPECT_TRUE(JSON::parse(l.answer, parsed));
}

TEST_F(UserDatabase, OlderEncryptedPasswordLogsInAndIsStoredHashed) {
    const SQLInt legacy = addUser("legacy", "22D5957BC0338DDA92", 2);  // "Geheim-17" under the built-in key
    openDb();
    EXPECT_FALSE(login(R"({"USER":"legacy","PASS":"Geheim-18"})").ok);
    EXPECT_EQ(userRow(legacy)["SPassword"], "22D5957BC0338DDA92");

    const auto first = login(R"({"USER":"legacy","PASS":"Geheim-17"})");
    ASSERT_TRUE(first.ok);
    EXPECT_NE(first.answer.find("\"RIGT\":{"), std::string::npos);
    const std::string stored = userRow(legacy)["SPassword"].asString();
    EXPECT_FALSE(PasswordHash::needsRehash(stored)) << stored;
    EXPECT_TRUE(hashes.verify("Geheim-17", stored));

    // The hashed row logs in with its rights and stays as it is.
    const auto second = login(R"({"USER":"legacy","PASS":"Geheim-17"})");
    ASSERT_TRUE(second.ok);
    std::string expected = first.answer;
    expected.replace(expected.find(first.token), first.token.size(), second.token);
    EXPECT_EQ(second.answer, expected);
    EXPECT_EQ(userRow(legacy)["SPassword"].asString(), stored);
}

TEST_F(UserDatabase, OlderFormUnderTheConfiguredKey) {
    addUser("legacy", "755B1E543A2F0B7067", 2);  // "Geheim-17" under another key and IV
    file.reset();
    db->setMasterJSON(&master);
    db->open();
    EXPECT_FALSE(login(R"({"USER":"legacy","PASS":"Geheim-17"})").ok);
    db->close();
    Json::Value& vexora = master.getRootValue()["INI"]["DTBS"]["VEXORA"];
    vexora["PASSWORDKEY"] = "00112233445566778899AABBCCDDEEFF";
    vexora["PASSWORDIV"] = "0F0E0D0C0B0A09080706050403020100";
    db->setMasterJSON(&master);
    db->open();
    EXPECT_TRUE(login(R"({"USER":"legacy","PASS":"Geheim-17"})").ok);
}

TEST_F(UserDatabase, NewHashesTakeTheConfiguredIterations) {
    master.getRootValue()["INI"]["DTBS"]["VEXORA"]["PBKDF2ITERATIONS"] = 120000;
    const SQLInt legacy = addUser("legacy", "22D5957BC0338DDA92", 2);
    openDb();
    EXPECT_EQ(db->hashPassword("x").compare(0, 21, "pbkdf2-sha256$120000$"), 0);
    ASSERT_TRUE(login(R"({"USER":"legacy","PASS":"Geheim-17"})").ok);
    EXPECT_EQ(userRow(legacy)["SPassword"].asString().compare(0, 21, "pbkdf2-sha256$120000$"), 0);
}

TEST_F(UserDatabase, UserWithoutPasswordValueCannotLogIn) {
    file->executeStm("INSERT INTO zq_tbl_USER_User (SUser, SPassword, NRefGroupID) VALUES ('nopw', NULL, 2)");
    file->executeStm("INSERT INTO zq_tbl_USER_User (SUser, SPassword, NRefGroupID) VALUES ('empty', '', 2)");
    openDb();
    EXPECT_FALSE(login(R"({"USER":"nopw","PASS":"x"})").ok);
    EXPECT_FALSE(login(R"({"USER":"empty","PASS":"x"})").ok);
    std::string name = "NoPw";
    std::string stored = "left";
    db->getUserPassword(name, stored);
    EXPECT_EQ(name, "nopw");
    EXPECT_EQ(stored, "");
}

TEST_F(UserDatabase, GetUserPasswordMatchesTheNameInAnyCase) {
    const std::string stored = hashes.hash("Tech-Pw");
    addUser("tech", stored, 2);
    openDb();
    const struct {
        const char* name;
        const char* lowered;
        std::string stored;
    } cases[] = {{"TeCh", "tech", stored}, {"tech", "tech", stored}, {"Nobody", "nobody", ""}};
    for (const auto& c : cases) {
        std::string name = c.name;
        std::string found;
        db->getUserPassword(name, found);
        EXPECT_EQ(name, c.lowered);
        EXPECT_EQ(found, c.stored) << c.name;
    }
}

TEST_F(UserDatabase, TokensAreRandomAndWithdrawn) {
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);
    addUser("tech", hashes.hash("Tech-Pw"), 2);
    openDb();
    const std::string body = R"({"USER":"admin","PASS":"Admin-Pw1"})";
    std::string a = login(body).token;
    std::string b = login(body).token;
    std::string c = login(body).token;
    std::string t = login(R"({"USER":"tech","PASS":"Tech-Pw"})").token;
    for (std::string* token : {&a, &b, &c, &t}) {
        const long long v = std::stoll(*token);
        EXPECT_GT(v, 0);
        EXPECT_LT(v, 1LL << 53);
        EXPECT_TRUE(db->checkToken(*token));
    }
    EXPECT_NE(a, b);
    EXPECT_FALSE(std::stoll(b) - std::stoll(a) == 1 && std::stoll(c) - std::stoll(b) == 1) << "a counter";

    vextest::FakeRequest fake("POST", "/login", "TOKN=" + a);
    auto out = fake.take();
    db->logout(out);
    EXPECT_TRUE(out->isFinished());
    EXPECT_EQ(fake.written(), ClientRequestResponse::kResponseHeader);
    EXPECT_FALSE(db->checkToken(a));
    EXPECT_TRUE(db->checkToken(b));

    db->withdrawClientToken(b);
    EXPECT_FALSE(db->checkToken(b));
    EXPECT_EQ(db->withdrawUserTokens(admin), 1u);
    EXPECT_FALSE(db->checkToken(c));
    EXPECT_TRUE(db->checkToken(t));

    db->close();
    EXPECT_FALSE(db->checkToken(t));
}

TEST_F(UserDatabase, LogoutWithoutALiveTokenStillAnswers) {
    addUser("admin", hashes.hash("Admin-Pw1"), 1);
    openDb();
    std::string live = login(R"({"USER":"admin","PASS":"Admin-Pw1"})").token;
    for (const char* query : {"", "REQID=3", "TOKN=", "TOKN=4711"}) {
        vextest::FakeRequest fake("POST", "/login", query);
        auto r = fake.take();
        db->logout(r);
        EXPECT_TRUE(r->isFinished()) << query;
        EXPECT_EQ(fake.written(), ClientRequestResponse::kResponseHeader) << query;
    }
    EXPECT_TRUE(db->checkToken(live));

    vextest::FakeRequest badFake("POST", "/login", "TOKN=12ab");
    auto bad = badFake.take();
    EXPECT_THROW(db->logout(bad), ExceptionLog);
    EXPECT_FALSE(bad->isFinished());
    EXPECT_EQ(badFake.written(), "");
}

TEST_F(UserDatabase, CheckTokenReadsOnlyWholeNumbers) {
    openDb();
    const struct {
        const char* token;
        bool raises;
    } cases[] = {{"", false}, {"4711", false}, {"+4711", false}, {"-4711", false},   {"12ab", true},
                 {" 4711", true}, {"4711 ", true}, {"-", true},      {"99999999999999999999", true}, {"0x10", true}};
    for (const auto& c : cases) {
        std::string token = c.token;
        if (c.raises) {
            try {
                db->checkToken(token);
                ADD_FAILURE() << c.token;
            } catch (const ExceptionLog& e) {
                EXPECT_STREQ(e.what(), "JV_DatabaseCommon::checkToken() failed");
            }
        } else {
            EXPECT_FALSE(db->checkToken(token)) << c.token;
        }
    }
}

TEST_F(UserDatabase, ClosedDatabaseFailsTheLoginWithoutAToken) {
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);
    openDb();
    db->close();
    Login l;
    auto r = request(R"({"USER":"admin","PASS":"Admin-Pw1"})");
    try {
        db->login(r, l.token, l.level, l.answer);
        ADD_FAILURE() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseCommon::login() failed");
        EXPECT_NE(e.diagnostic().find("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_user)"),
                  std::string::npos)
            << e.diagnostic();
    }
    EXPECT_EQ(l.token, "");
    db->open();
    EXPECT_TRUE(login(R"({"USER":"admin","PASS":"Admin-Pw1"})").ok);
    EXPECT_EQ(db->withdrawUserTokens(admin), 1u);
}

TEST_F(UserDatabase, FailedLastLoginUpdateLeavesNoToken) {
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);
    file->executeStm("CREATE TRIGGER refuse BEFORE UPDATE OF DTLastLogin ON zq_tbl_USER_User "
                     "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    openDb();
    Login l;
    auto r = request(R"({"USER":"admin","PASS":"Admin-Pw1"})");
    EXPECT_THROW(db->login(r, l.token, l.level, l.answer), ExceptionLog);
    EXPECT_EQ(l.token, "");
    EXPECT_EQ(l.answer, "");
    EXPECT_EQ(l.level, 20);
    EXPECT_EQ(db->withdrawUserTokens(admin), 0u);
    EXPECT_TRUE(telegrams.empty());
}

TEST_F(UserDatabase, NeitherPasswordNorTokenReachesTheLog) {
    addUser("legacy", "22D5957BC0338DDA92", 2);
    openDb();
    vextest::LogCapture log;
    const auto l = login(R"({"USER":"legacy","PASS":"Geheim-17"})");
    ASSERT_TRUE(l.ok);
    auto out = request("", "TOKN=" + l.token);
    out->dump(0, "logout request");
    db->logout(out);
    EXPECT_TRUE(log.contains("Send Udpate LastLogin"));
    EXPECT_TRUE(log.contains("logout request"));
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Geheim-17"), std::string::npos) << line;
        EXPECT_EQ(line.find(l.token), std::string::npos) << line;
    }
}

TEST_F(UserDatabase, ConfigurationErrors) {
    const struct {
        const char* what;
        const char* key;
        Json::Value value;
        const char* text;
    } cases[] = {
        {"no section", nullptr, Json::Value(), "Initial Files Info not available"},
        {"no working file", "DATABASE", "", "Initial Databsefile Info not available"},
        {"no master copy", "MASTER", "", "Initial Databasefile Info not available"},
        {"no clone file", "TEMP", "", "Temp Databasefile Info not available"},
        {"too few iterations", "PBKDF2ITERATIONS", 99999, "Initial Password Info not valid"},
        {"iterations as text", "PBKDF2ITERATIONS", "many", "Initial Password Info not valid"},
        {"short key", "PASSWORDKEY", "C84F1A2E", "Initial Password Info not valid"},
        {"IV not hex", "PASSWORDIV", "5E3A90C7D41B86F2A07C3E95B16D48FX", "Initial Password Info not valid"},
    };
    for (const auto& c : cases) {
        JSON::JSONObject doc;
        doc.getRootValue()["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = 1;
        if (c.key != nullptr) {
            Json::Value vexora = vexoraSettings(dir);
            vexora[c.key] = c.value;
            doc.getRootValue()["INI"]["DTBS"]["VEXORA"] = vexora;
        }
        JV_DatabaseCommon fresh;
        try {
            fresh.setMasterJSON(&doc);
            ADD_FAILURE() << c.what;
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseCommon::setMasterJSON() failed") << c.what;
            EXPECT_NE(e.diagnostic().find(c.text), std::string::npos) << c.what << ": " << e.diagnostic();
        }
    }
}

TEST_F(UserDatabase, FailedOpenLeavesItClosed) {
    master.getRootValue()["INI"]["DTBS"]["VEXORA"]["DATABASE"] = dir.file("new/vexora.db");
    master.getRootValue()["INI"]["DTBS"]["VEXORA"]["MASTER"] = dir.file("missing.db");
    file.reset();
    db->setMasterJSON(&master);
    try {
        db->open();
        ADD_FAILURE() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseCommon::open() failed");
    }
    EXPECT_FALSE(db->isOpen());
    std::string name = "admin";
    std::string stored;
    EXPECT_THROW(db->getUserPassword(name, stored), ExceptionLog);
}

TEST_F(UserDatabase, OpenCloseAndTheRest) {
    openDb();
    EXPECT_TRUE(db->isOpen());
    EXPECT_FALSE(db->checkStatus());
    type_pTelegram t = std::make_unique<Telegram>();
    db->telegramReceived(nullptr, t);
    EXPECT_TRUE(t);  // stays with the caller
    db->reOpen();
    EXPECT_TRUE(db->isOpen());
    db->close();
    EXPECT_FALSE(db->isOpen());
}

}  // namespace
