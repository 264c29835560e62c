// The client list in front of real clients and the database facade: the
// token check, the login throttle, broadcasts, the idle time-out and the
// removal of ended clients.

#include "ClientList.h"

#include "ClientFixture.h"
#include "FakeClock.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace clienttest;

namespace {

constexpr std::uint64_t kStart = 1700000000000;

class List : public ClientFixture {
protected:
    List() : clock(std::make_shared<vextest::FakeClock>(kStart)) {
        setDefaultClock(clock);  // the list's and its clients' clock
        list = std::make_unique<ClientList>();
        list->setMasterJSON(&document);
    }
    ~List() override {
        list.reset();
        setDefaultClock(nullptr);
    }

    // Handed to the list; the answer is read from the returned request.
    std::unique_ptr<Sent> request(const std::string& method, const std::string& path, const std::string& query = "",
                                  const std::string& body = "", const std::string& address = "127.0.0.1") {
        auto sent = std::make_unique<Sent>(method, path, query, body, address);
        type_pClientRequestResponse r = sent->take();
        list->requestReceived(r, &connection);
        return sent;
    }
    std::unique_ptr<Sent> login(const std::string& user, const std::string& password,
                                const std::string& address = "127.0.0.1") {
        return request("POST", "/login", "", loginBody(user, password), address);
    }
    // The token of a successful login.
    std::string loggedIn(const std::string& user = "user", const std::string& password = kUserPassword,
                         const std::string& address = "127.0.0.1") {
        return tokenOf(login(user, password, address)->answer());
    }
    // Answered before requestReceived returned, with this message.
    static bool refusedAtOnce(const Sent& sent, int number) {
        return sent.finished() && messageOf(sent.answer()).number == number;
    }

    std::shared_ptr<vextest::FakeClock> clock;
    std::unique_ptr<ClientList> list;
};

TEST_F(List, ServiceRootIsAnsweredWithoutToken) {
    auto root = request("GET", "");
    ASSERT_TRUE(root->finished());
    EXPECT_EQ(root->request().written(), ClientRequestResponse::kResponseHeader);
    EXPECT_EQ(list->size(), 0u);
}

TEST_F(List, RequestNeedsAnIssuedTokenOfAClient) {
    vextest::LogCapture log;
    const std::string token = loggedIn("admin", kAdminPassword);
    ASSERT_NE(token, "");
    EXPECT_EQ(request("POST", "/user", "TOKN=" + token)->message().text, "Invalid Instruction User")
        << "the client's own answer";

    const std::string other = std::to_string(std::stoll(token) ^ 1);
    const std::vector<std::string> queries = {"", "TOKN=", "TOKN=" + other, "TOKN=abc", "TOKN=+" + token,
                                              "TOKEN=" + token};
    for (const std::string& query : queries) {
        auto refused = request("POST", "/user", query);
        EXPECT_TRUE(refusedAtOnce(*refused, 1035)) << query;
        EXPECT_EQ(refused->message().text, "Invalid Token") << query;
    }

    // The client is still there, but the database no longer has the token.
    database->withdrawClientToken(token);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(refusedAtOnce(*request("POST", "/user", "TOKN=" + token), 1035));
    EXPECT_TRUE(refusedAtOnce(*request("GET", "/data", "TOKN=" + token), 1035));
    EXPECT_FALSE(log.contains(token)) << "the token is never logged";
}

TEST_F(List, RefusedLoginWaitsBeforeTheNextAttempt) {
    const std::uint64_t waits[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    EXPECT_EQ(login("user", "wrong")->message().number, 1033);
    for (std::uint64_t wait : waits) {
        EXPECT_TRUE(refusedAtOnce(*login("user", kUserPassword), 1036)) << "at once, wait " << wait;
        clock->advance(wait - 1);
        auto early = login("user", kUserPassword);
        EXPECT_TRUE(refusedAtOnce(*early, 1036)) << "1 ms early, wait " << wait;
        EXPECT_EQ(early->message().text, "Too many login attempts");
        EXPECT_NE(loggedIn("user", kUserPassword, "10.0.0.9"), "") << "another address";
        clock->advance(1);
        EXPECT_EQ(login("user", "wrong")->message().number, 1033) << "after the wait " << wait;
    }
    clock->advance(30000);
    EXPECT_NE(loggedIn(), "");
    EXPECT_EQ(login("user", "wrong")->message().number, 1033);
    clock->advance(1000);
    EXPECT_EQ(login("user", "wrong")->message().number, 1033) << "the success cleared the count";
}

TEST_F(List, ClockSetBackDoesNotLockAnAddressOut) {
    EXPECT_EQ(login("user", "wrong")->message().number, 1033);
    EXPECT_TRUE(refusedAtOnce(*login("user", kUserPassword), 1036));
    clock->set(kStart - 3600 * 1000);
    EXPECT_NE(loggedIn(), "");
}

TEST_F(List, OneLoginInProgressPerAddress) {
    std::unique_ptr<Sent> first, second, elsewhere;
    {
        // The logins wait for the document, which the test holds.
        std::lock_guard<std::mutex> hold(document.getMutex());
        first = login("user", kUserPassword);
        second = login("user", kUserPassword);
        elsewhere = login("user", kUserPassword, "10.0.0.9");
        EXPECT_FALSE(first->finished());
        EXPECT_TRUE(refusedAtOnce(*second, 1036));
        EXPECT_FALSE(elsewhere->finished());
        EXPECT_EQ(list->size(), 2u) << "no client for the refused login";
    }
    EXPECT_NE(tokenOf(first->answer()), "");
    EXPECT_NE(tokenOf(elsewhere->answer()), "");
    EXPECT_NE(loggedIn(), "") << "the next login once the first has ended";
}

TEST_F(List, BroadcastsAndTelegramsToOneClient) {
    const std::string a = loggedIn();
    const std::string b = loggedIn("admin", kAdminPassword);
    ASSERT_NE(a, "");
    ASSERT_NE(b, "");
    auto telegram = [](int value) {
        type_pTelegram t = std::make_unique<Telegram>();
        t->addInstructiontoTelegram(InstSet, "$.DATA.G[0].ACT", std::to_string(value), 0);
        t->sdwFirstWord = 1;
        t->sdwDestination = 2;
        return t;
    };
    type_pTelegram all = telegram(1);
    list->telegramReceived(&connection, all);
    type_pTelegram one = telegram(2);
    std::string to = b;
    list->sendTelegramtoClient(to, one);
    ASSERT_TRUE(one) << "the caller keeps the telegram";
    std::string nobody = "1";
    list->sendTelegramtoClient(nobody, one);
    std::string empty;
    list->sendTelegramtoClient(empty, one);

    auto values = [this](const std::string& token) {
        Json::Value root;
        JSON::parse(request("GET", "/data", "TOKN=" + token)->answer(), root);
        std::vector<int> v;
        for (const Json::Value& t : root["ReqContent"]) v.push_back(t["INST"]["SET"]["VAL"][0]["VAL"].asInt());
        return v;
    };
    EXPECT_EQ(values(a), std::vector<int>{1});
    EXPECT_EQ(values(b), (std::vector<int>{1, 2}));
}

TEST_F(List, EndedClientsAreRemovedAndTheRestStay) {
    const std::string stays = loggedIn();
    const std::string leaves = loggedIn("admin", kAdminPassword);
    login("user", "wrong")->answer();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(request("POST", "/logout", "TOKN=" + leaves)->answer(), "");
    // The refused login's client and the logged-out one end by themselves.
    ASSERT_TRUE(waitUntil([&] {
        list->removeFinishedClients();
        return list->size() == 1;
    }));
    EXPECT_FALSE(issued(leaves));
    EXPECT_TRUE(issued(stays));
    EXPECT_EQ(request("GET", "/data", "TOKN=" + stays)->answer(), R"({"ReqID":1,"ReqContent":[]})");
}

TEST_F(List, IdleClientEndsAfterTheTimeout) {
    const struct {
        const char* name;
        Json::Value setting;
        unsigned seconds;
    } cases[] = {
        {"missing", Json::Value(), 300}, {"2", 2, 2},      {"0", 0, 300},
        {"text", "5", 300},             {"negative", -1, 300},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(document.getMutex());
            Json::Value& config = document.getRootValue()["INI"]["CONFIG"];
            if (c.setting.isNull()) {
                config.removeMember("CLIENTTIMEOUT");
            } else {
                config["CLIENTTIMEOUT"] = c.setting;
            }
        }
        list->setMasterJSON(&document);
        const std::string token = loggedIn();
        ASSERT_NE(token, "") << c.name;
        list->checkClientTimeouts();
        request("GET", "/data", "TOKN=" + token)->answer();  // counts from 0 again
        for (unsigned i = 0; i < c.seconds; ++i) list->checkClientTimeouts();
        EXPECT_TRUE(issued(token)) << c.name;
        EXPECT_EQ(request("GET", "/data", "TOKN=" + token)->message().number, -1) << c.name;
        for (unsigned i = 0; i < c.seconds; ++i) list->checkClientTimeouts();
        EXPECT_TRUE(issued(token)) << c.name << ": not yet longer than the time-out";
        list->checkClientTimeouts();
        EXPECT_TRUE(waitUntil([&] { return !issued(token); })) << c.name;
        EXPECT_TRUE(refusedAtOnce(*request("GET", "/data", "TOKN=" + token), 1035)) << c.name;
        list->removeFinishedClients();
        EXPECT_EQ(list->size(), 0u) << c.name;
    }
}

TEST_F(List, TelegramQueueOverItsLimitEndsTheClient) {
    const std::string token = loggedIn();
    ASSERT_NE(token, "");
    type_pTelegram t = std::make_unique<Telegram>();
    t->sdwFirstWord = 1;
    for (std::size_t i = 0; i <= Client::kTelegramQueueLimit; ++i) list->telegramReceived(&connection, t);
    EXPECT_TRUE(waitUntil([&] { return !issued(token); })) << "its token is withdrawn";
    list->removeFinishedClients();
    EXPECT_EQ(list->size(), 0u);
}

}  // namespace
