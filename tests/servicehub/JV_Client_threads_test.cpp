// One client's request handlers on its own thread, against the database
// facade over real SQLite files: login, rights, POST /config to the device
// connection, the fixed answers, and GET /data batches.

#include "JV_Client.h"

#include "ClientFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace clienttest;

namespace {

class Handlers : public ClientFixture {
protected:
    Message post(JV_Client& client, const std::string& path, const std::string& body = "") {
        Sent s("POST", path, "", body);
        handTo(client, s);
        return s.message();
    }
    std::string data(JV_Client& client, const std::string& query = "") {
        Sent s("GET", "/data", query);
        handTo(client, s);
        return s.answer();
    }
    std::string login(JV_Client& client, const std::string& user, const std::string& password) {
        Sent s("POST", "/login", "", loginBody(user, password));
        handTo(client, s);
        return s.answer();
    }
    // The client's level is 20 until a login changes it.
    void queue(JV_Client& client, int count, int first = 1) {
        for (int i = 0; i < count; ++i) {
            type_pTelegram t = std::make_unique<Telegram>();
            t->addInstructiontoTelegram(InstSet, "$.DATA.G[0].M_[0].M[0].VAL", std::to_string(next++), 0);
            t->sdwFirstWord = first;
            t->sdwDestination = 3;
            client.telegramReceived(&connection, t);
        }
    }
    // "ReqID" and the measured values of "ReqContent", in order.
    static std::pair<long long, std::vector<int>> batch(const std::string& text) {
        Json::Value root;
        EXPECT_TRUE(JSON::parse(text, root)) << text;
        std::vector<int> values;
        for (const Json::Value& t : root["ReqContent"]) values.push_back(t["INST"]["SET"]["VAL"][0]["VAL"].asInt());
        return {root["ReqID"].asInt64(), values};
    }
    int next = 1;
};

TEST_F(Handlers, LoginAnswersAndRecordsTheOutcome) {
    const struct {
        const char* name;
        Json::Value ready;
        const char* user;
        const char* password;
        int number;  // -1: the login answer
        const char* text;
        bool administrator;
        int level;
    } cases[] = {
        {"not ready", false, "admin", kAdminPassword, 1032, "Server not ready", false, 20},
        {"ready unknown", Json::Value(), "admin", kAdminPassword, 1032, "Server not ready", false, 20},
        {"ready not a bool", 1, "admin", kAdminPassword, 1032, "Server not ready", false, 20},
        {"wrong password", true, "admin", "wrong", 1033, "Invalid User/Password", false, 20},
        {"unknown user", true, "nobody", kAdminPassword, 1033, "Invalid User/Password", false, 20},
        {"administrator", true, "admin", kAdminPassword, -1, "", true, 0},
        {"user", true, "user", kUserPassword, -1, "", false, 20},
    };
    for (const auto& c : cases) {
        setReady(c.ready);
        JV_Client client(&connection);
        client.start();
        const std::string answer = login(client, c.user, c.password);
        const Message m = messageOf(answer);
        EXPECT_EQ(m.number, c.number) << c.name << ": " << answer;
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_EQ(client.isAdministrator(), c.administrator) << c.name;
        EXPECT_EQ(client.getLevel(), c.level) << c.name;
        EXPECT_EQ(client.getLoginFailedMillis() != 0, c.number == 1033) << c.name;
        if (c.number == -1) {
            EXPECT_EQ(client.getState(), Client::kStateRunning) << c.name;
            EXPECT_EQ(client.getToken(), tokenOf(answer)) << c.name;
            EXPECT_TRUE(issued(client.getToken())) << c.name;
        } else {
            EXPECT_EQ(client.getState(), Client::kStateError) << c.name;
            EXPECT_EQ(client.getToken(), "") << c.name;
        }
    }
}

TEST_F(Handlers, SecondLoginOfAClientIsAnInvalidMethodAndEndsIt) {
    JV_Client client(&connection);
    client.start();
    const std::string token = tokenOf(login(client, "admin", kAdminPassword));
    ASSERT_NE(token, "");
    const Message m = messageOf(login(client, "admin", kAdminPassword));
    EXPECT_EQ(m.text, "Invalid Method");
    EXPECT_EQ(client.getState(), Client::kStateError);
    client.stop();
    EXPECT_FALSE(issued(token)) << "the ended client's token is withdrawn";
}

TEST_F(Handlers, LoginIsNotLoggedWithItsTokenOrPassword) {
    vextest::LogCapture log;
    JV_Client client(&connection);
    client.start();
    const std::string token = tokenOf(login(client, "admin", kAdminPassword));
    ASSERT_NE(token, "");
    EXPECT_TRUE(log.contains("login of user admin"));
    EXPECT_FALSE(log.contains(token));
    EXPECT_FALSE(log.contains(kAdminPassword));
}

TEST_F(Handlers, UserNeedsTheAdministrationRight) {
    JV_Client admin(&connection);
    JV_Client user(&connection);
    admin.start();
    user.start();
    const std::string token = tokenOf(login(admin, "admin", kAdminPassword));
    ASSERT_NE(token, "");
    ASSERT_NE(tokenOf(login(user, "user", kUserPassword)), "");
    EXPECT_EQ(post(user, "/user", R"({"INST":{}})").number, 1037);
    EXPECT_EQ(post(user, "/user").text, "Access denied");
    Sent s("POST", "/user", "TOKN=" + token, R"({"INST":{}})");
    handTo(admin, s);
    EXPECT_EQ(s.message().text, "Invalid Instruction User") << "the user database's answer";
}

TEST_F(Handlers, FixedAnswers) {
    const struct {
        const char* method;
        const char* path;
        int number;
        const char* text;
    } cases[] = {
        {"POST", "/export", 0, "Invalid Instruction ExportMeasure"},
        {"POST", "/path", 1040, "Not supported"},    {"POST", "/data", 1041, "Unknown Request"},
        {"GET", "/login", 1041, "Unknown Request"},  {"PUT", "/config", 1041, "Unknown Request"},
        {"POST", "/", 1041, "Unknown Request"},      {"GET", "", 1041, "Unknown Request"},
    };
    JV_Client client(&connection);
    client.start();
    for (const auto& c : cases) {
        Sent s(c.method, c.path);
        handTo(client, s);
        EXPECT_EQ(s.message().number, c.number) << c.method << " " << c.path;
        EXPECT_EQ(s.message().text, c.text) << c.method << " " << c.path;
    }
}

// A read request's "ID" (64 bits) becomes the client's read measure id and
// what the client held queued goes; anything else leaves both. The
// measurement database answers every body, malformed ones included, and the
// client goes on.
TEST_F(Handlers, MeasureReadRequestRecordsTheRunAndClearsTheQueue) {
    const auto readBody = [](const std::string& path, const std::string& value) {
        return R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":")" + path + R"("},"VAL":)" + value + "}]}}}";
    };
    const struct {
        const char* name;
        std::string body;
        long long readId;  // -1: unchanged
    } cases[] = {
        {"read", readBody("$.MEM.MTAB", R"({"ID":7,"LOW":0,"UP":100})"), 7},
        {"64-bit id", readBody("$.MEM.MTAB", R"({"ID":9007199254740993})"), 9007199254740993LL},
        {"id as text", readBody("$.MEM.MTAB", R"({"ID":"7"})"), -1},
        {"fractional id", readBody("$.MEM.MTAB", R"({"ID":1.5})"), -1},
        {"id too large", readBody("$.MEM.MTAB", R"({"ID":9223372036854775808})"), -1},
        {"no id", readBody("$.MEM.MTAB", R"({"LOW":0})"), -1},
        {"value no object", readBody("$.MEM.MTAB", "7"), -1},
        {"other path", readBody("$.MEM.OTHER", R"({"ID":7})"), -1},
        {"delete", R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.MEM.MTAB"},"MODE":0,"VAL":{"ID":"7"}}]}}})", -1},
        {"GET not a list", R"({"INST":{"GET":{"VAL":{"DEST":{"PATH":"$.MEM.MTAB"},"VAL":{"ID":7}}}}})", -1},
        {"no JSON", "{\"INST\":", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JV_Client client(&connection);
        client.start();
        queue(client, 3);
        Sent s("POST", "/measure", "", c.body);
        handTo(client, s);
        s.answer();
        EXPECT_TRUE(s.finished());
        EXPECT_EQ(client.getReadMeasureId(), c.readId);
        EXPECT_EQ(client.queuedTelegrams(), c.readId == -1 ? 3u : 0u);
        EXPECT_EQ(batch(data(client)).second.size(), c.readId == -1 ? 3u : 0u) << "the client still answers";
        EXPECT_EQ(client.getState(), Client::kStateRunning);
    }
}

TEST_F(Handlers, LogoutWithdrawsTheTokenAndEndsTheClient) {
    JV_Client client(&connection);
    client.start();
    const std::string token = tokenOf(login(client, "user", kUserPassword));
    ASSERT_TRUE(issued(token));
    Sent s("POST", "/logout", "TOKN=" + token);
    handTo(client, s);
    EXPECT_EQ(s.answer(), "");
    EXPECT_TRUE(s.finished());
    EXPECT_FALSE(issued(token));
    EXPECT_TRUE(waitUntil([&] { return client.getState() == Client::kStateEnded; }));
}

TEST_F(Handlers, ConfigSendsTheBodyToTheConnection) {
    JV_Client client(&connection);
    client.start();
    const std::string body = R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.DATA.G[0].DLE.ZYK.VAL"},"MODE":0,"VAL":5}]}}})";
    Sent s("POST", "/config", "", body);
    handTo(client, s);
    EXPECT_EQ(s.answer(), "");
    const std::vector<Telegram> sent = connection.sentTelegrams();
    ASSERT_EQ(sent.size(), 1u);
    Json::Value expected;
    ASSERT_TRUE(JSON::parse(body, expected));
    EXPECT_EQ(sent[0].getRootValue(), expected);
    EXPECT_EQ(sent[0].sdwFirstWord, 0);
    EXPECT_EQ(sent[0].sdwDestination, Telegram::kDestMaster | Telegram::kDestClients);
    EXPECT_EQ(sent[0].sdwThirdWord, 0);
}

TEST_F(Handlers, ConfigRefusesABodyThatIsNoTelegram) {
    const char* bodies[] = {"", "not json", "[1,2]", R"({"SET":{}})", R"({"INST":5})", R"({"INST":{}} trailing)",
                            R"({"INST":{})"};
    JV_Client client(&connection);
    client.start();
    for (const char* body : bodies) {
        const Message m = post(client, "/config", body);
        EXPECT_EQ(m.number, 1043) << body;
        EXPECT_EQ(m.text, "Invalid Request Body") << body;
    }
    EXPECT_TRUE(connection.sentTelegrams().empty());
}

TEST_F(Handlers, DataBatchIsSentAgainUntilAcknowledged) {
    JV_Client client(&connection);
    client.start();
    EXPECT_EQ(data(client), R"({"ReqID":1,"ReqContent":[]})") << "an empty batch is not held";
    queue(client, 3);
    const std::string held = data(client);
    EXPECT_EQ(batch(held), std::make_pair(2LL, std::vector<int>{1, 2, 3}));
    queue(client, 2);
    for (const char* query : {"", "REQID=1", "REQID=3", "REQID=x2", "REQID=-2", "REQID=", "REQID=02x", "TOKN=2"}) {
        EXPECT_EQ(data(client, query), held) << "acknowledges nothing: " << query;
    }
    const std::string second = data(client, "TOKN=9&REQID=2");
    EXPECT_EQ(batch(second), std::make_pair(3LL, std::vector<int>{4, 5}));
    EXPECT_EQ(data(client, "REQID=2"), second) << "a stale id acknowledges nothing";
    EXPECT_EQ(data(client, "REQID=3"), R"({"ReqID":4,"ReqContent":[]})");
    EXPECT_EQ(data(client, "REQID=4"), R"({"ReqID":5,"ReqContent":[]})");
}

TEST_F(Handlers, DataBatchTakesAtMostTheBatchSize) {
    JV_Client client(&connection);
    client.start();
    queue(client, static_cast<int>(JV_Client::kBatchSize) + 5);
    const auto first = batch(data(client));
    ASSERT_EQ(first.second.size(), JV_Client::kBatchSize);
    EXPECT_EQ(first.second.front(), 1);
    EXPECT_EQ(first.second.back(), static_cast<int>(JV_Client::kBatchSize));
    EXPECT_EQ(client.queuedTelegrams(), 5u);
    const auto rest = batch(data(client, "REQID=" + std::to_string(first.first)));
    EXPECT_EQ(rest.second, (std::vector<int>{101, 102, 103, 104, 105}));
}

TEST_F(Handlers, BroadcastsFollowTheLoginLevel) {
    JV_Client client(&connection);
    client.start();
    ASSERT_NE(tokenOf(login(client, "user", kUserPassword)), "");
    type_pTelegram low = std::make_unique<Telegram>();
    low->sdwFirstWord = 1;
    low->sdwLevel = 10;
    client.telegramReceived(&connection, low);
    EXPECT_EQ(client.queuedTelegrams(), 0u) << "level 10 is below the user's 20";
}

}  // namespace
