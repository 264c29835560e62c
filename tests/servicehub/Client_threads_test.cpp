// The client thread and its queues, with a client whose handler the test
// scripts: the two broadcast filters, every request answered, the telegram
// queue's limit and the end of the thread.

#include "Client.h"

#include "FakeRequest.h"
#include "JsonText.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace TALVERON;
using namespace TALVERON::HighLevelCommunication;
using vextest::FakeRequest;

namespace {

bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The message number of an answer; -1 when it holds none.
int messageNumber(const std::string& body, std::string* text = nullptr) {
    Json::Value root;
    if (!JSON::parse(body, root) || !root.isObject()) return -1;
    const Json::Value& msg = root["INST"]["MSG"]["VAL"][0];
    if (!msg.isObject()) return -1;
    if (text != nullptr) *text = msg["TXT"].asString();
    return msg["NR"].asInt();
}

class ScriptedClient : public Client {
public:
    ScriptedClient() : Client(nullptr) {}
    ~ScriptedClient() override { stop(); }

    std::function<void(type_pClientRequestResponse&)> handler = [](type_pClientRequestResponse& r) {
        r->startResponse();
        r->sendResponse("handled");
        r->finishResponse();
    };
    void setLevel(int level) { iLevel = level; }
    void setReadMeasureId(long long id) { llReadMeasureId = id; }
    type_pTelegram takeTelegram() {
        type_pTelegram t;
        telegrams.deQueue(t);
        return t;
    }

protected:
    void handleRequest(type_pClientRequestResponse& request) override { handler(request); }
};

type_pTelegram telegram(int first, int destination, int third, int level) {
    auto t = std::make_unique<Telegram>();
    t->addInstructiontoTelegram(InstSet, "$.DATA.G[0].ACT", "true", 0);
    t->sdwFirstWord = first;
    t->sdwDestination = destination;
    t->sdwThirdWord = third;
    t->sdwLevel = level;
    return t;
}

TEST(Client, BroadcastPassesTheLevelAndReadFilters) {
    const struct {
        long long readMeasureId;
        int clientLevel;
        int first, third, level;
        bool queued;
    } cases[] = {
        // read measure id unset: device telegrams pass, others only with third word 0
        {-1, 20, 1, 0, 20, true},
        {-1, 20, 1, 10, 20, true},
        {-1, 20, 2, 0, 20, true},
        {-1, 20, 2, 10, 20, false},
        {-1, 20, 0, 3, 20, false},
        // read measure id set: device telegrams only with third word 0, others always
        {7, 20, 1, 0, 20, true},
        {7, 20, 1, 10, 20, false},
        {7, 20, 2, 0, 20, true},
        {7, 20, 2, 10, 20, true},
        {0, 20, 1, 10, 20, false},
        // the telegram's level may not be below the client's
        {-1, 20, 1, 0, 19, false},
        {-1, 20, 1, 0, 21, true},
        {-1, 0, 2, 0, 0, true},
        {7, 30, 2, 10, 20, false},
    };
    for (const auto& c : cases) {
        ScriptedClient client;
        client.setReadMeasureId(c.readMeasureId);
        client.setLevel(c.clientLevel);
        client.start();
        type_pTelegram t = telegram(c.first, 6, c.third, c.level);
        client.telegramReceived(nullptr, t);
        ASSERT_TRUE(t) << "the caller keeps the telegram";
        EXPECT_EQ(client.queuedTelegrams(), c.queued ? 1u : 0u)
            << "id " << c.readMeasureId << " client level " << c.clientLevel << " words " << c.first << ","
            << c.third << "," << c.level;
    }
}

TEST(Client, QueuedCopyKeepsFirstWordAndDestination) {
    ScriptedClient client;
    client.start();
    type_pTelegram t = telegram(1, 6, 10, 25);
    t->setID(42);
    client.telegramReceived(nullptr, t);
    type_pTelegram copy = client.takeTelegram();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->sdwFirstWord, 1);
    EXPECT_EQ(copy->sdwDestination, 6);
    EXPECT_EQ(copy->sdwThirdWord, 0);
    EXPECT_EQ(copy->sdwLevel, 20);
    EXPECT_EQ(copy->getRootValue(), t->getRootValue());
    EXPECT_EQ(t->sdwThirdWord, 10) << "the original is not changed";
}

TEST(Client, QueuesNothingUnlessItsThreadRuns) {
    ScriptedClient client;
    type_pTelegram t = telegram(1, 2, 0, 20);
    client.telegramReceived(nullptr, t);
    EXPECT_EQ(client.queuedTelegrams(), 0u) << "not started";
    client.start();
    client.stop();
    EXPECT_EQ(client.getState(), Client::kStateEnded);
    client.telegramReceived(nullptr, t);
    EXPECT_EQ(client.queuedTelegrams(), 0u) << "stopped";
}

TEST(Client, EveryRequestIsAnswered) {
    const struct {
        const char* name;
        std::function<void(type_pClientRequestResponse&)> handler;
        int number;
        const char* text;
    } cases[] = {
        {"std::exception", [](type_pClientRequestResponse&) { throw std::runtime_error("broken"); }, 0,
         "Internal Error (Clientprocessing)"},
        {"other exception", [](type_pClientRequestResponse&) { throw 5; }, 0, "Unhandled Error (Clientprocessing)"},
        {"writes nothing", [](type_pClientRequestResponse&) {}, 1042, "No Answer"},
        {"only the header",
         [](type_pClientRequestResponse& r) {
             r->startResponse();
             throw std::runtime_error("half way");
         },
         0, "Internal Error (Clientprocessing)"},
    };
    for (const auto& c : cases) {
        vextest::LogCapture log;
        ScriptedClient client;
        client.handler = c.handler;
        client.start();
        FakeRequest failing("POST", "/config");
        type_pClientRequestResponse r = failing.take();
        client.requestReceived(r);
        ASSERT_TRUE(waitUntil([&] { return failing.finished(); })) << c.name;
        std::string text;
        EXPECT_EQ(messageNumber(failing.body(), &text), c.number) << c.name << ": " << failing.body();
        EXPECT_EQ(text, c.text) << c.name;
        if (c.number == 0) {
            EXPECT_TRUE(log.contains("JV_Client::handleClientThread() failed")) << c.name;
        }

        // The thread goes on.
        client.handler = [](type_pClientRequestResponse& r) {
            r->startResponse();
            r->sendResponse("next");
            r->finishResponse();
        };
        FakeRequest next("GET", "/data");
        type_pClientRequestResponse n = next.take();
        client.requestReceived(n);
        ASSERT_TRUE(waitUntil([&] { return next.finished(); })) << c.name;
        EXPECT_EQ(next.body(), "next") << c.name;
    }
}

TEST(Client, RequestsLeftWhenTheThreadEndsAreAnswered) {
    ScriptedClient client;  // never started: nothing handles them
    FakeRequest first("GET", "/data");
    FakeRequest second("GET", "/data");
    type_pClientRequestResponse a = first.take();
    type_pClientRequestResponse b = second.take();
    client.requestReceived(a);
    client.requestReceived(b);
    EXPECT_FALSE(first.finished());
    client.stop();
    EXPECT_EQ(messageNumber(first.body()), 1042);
    EXPECT_EQ(messageNumber(second.body()), 1042);

    FakeRequest late("GET", "/data");
    type_pClientRequestResponse c = late.take();
    client.requestReceived(c);
    EXPECT_TRUE(late.finished()) << "answered at once after the end";
    EXPECT_EQ(messageNumber(late.body()), 1042);
}

TEST(Client, ArrivingRequestResetsTheIdleCount) {
    ScriptedClient client;
    client.start();
    client.countIdle();
    client.countIdle();
    FakeRequest r("GET", "/data");
    type_pClientRequestResponse p = r.take();
    client.requestReceived(p);
    EXPECT_EQ(client.countIdle(), 1u);
}

TEST(Client, TelegramQueueOverItsLimitEndsTheClient) {
    vextest::LogCapture log;
    ScriptedClient client;
    client.start();
    type_pTelegram t = telegram(1, 2, 0, 20);
    for (std::size_t i = 0; i < Client::kTelegramQueueLimit; ++i) client.telegramReceived(nullptr, t);
    EXPECT_EQ(client.queuedTelegrams(), Client::kTelegramQueueLimit);
    EXPECT_EQ(client.getState(), Client::kStateRunning);
    EXPECT_FALSE(log.contains("Client ends TelegramQueue to Big"));

    client.telegramReceived(nullptr, t);
    EXPECT_EQ(client.getState(), Client::kStateEnded);
    EXPECT_TRUE(log.contains("Client ends TelegramQueue to Big"));
    EXPECT_EQ(client.queuedTelegrams(), Client::kTelegramQueueLimit);

    // A request is no longer taken.
    FakeRequest late("GET", "/data");
    type_pClientRequestResponse r = late.take();
    client.requestReceived(r);
    EXPECT_TRUE(late.finished());
    EXPECT_EQ(messageNumber(late.body()), 1042);
}

}  // namespace
