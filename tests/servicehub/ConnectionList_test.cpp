#include "ConnectionList.h"

#include "ConnectionFakes.h"
#include "MasterJSON.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using TALVERON::type_pTelegram;
using TALVERON::HighLevelCommunication::ConnectionList;
using TALVERON::HighLevelCommunication::MasterJSON;
using vextest::FakeConnection;
using vextest::setTelegram;

struct TwoConnections : ::testing::Test {
    vextest::LogCapture log;
    TALVERON::JSON::JSONObject document{std::string(R"({"DATA":{}})")};
    MasterJSON service{document, ""};
    ConnectionList list;
    FakeConnection* first = add();
    FakeConnection* second = add();

    FakeConnection* add() {
        auto made = std::make_unique<FakeConnection>();
        made->setMasterJSON(&document, &service);
        FakeConnection* kept = made.get();
        list.add(std::move(made));
        return kept;
    }
    Json::Value appended() {
        std::lock_guard<std::mutex> lock(document.getMutex());
        return static_cast<const TALVERON::JSON::JSONObject&>(document).getRootValue()["DATA"]["L"];
    }
};

TEST_F(TwoConnections, SendGivesEachConnectionItsOwnCopy) {
    type_pTelegram telegram = setTelegram(0, "$.DATA.G[0].GB.VAL", "\"Kessel\"");
    list.send(telegram);
    ASSERT_NE(telegram, nullptr) << "the caller keeps its own";
    for (FakeConnection* c : {first, second}) {
        std::lock_guard<std::mutex> lock(c->mtx);
        ASSERT_EQ(c->sent.size(), 1u);
        EXPECT_NE(c->sent[0].get(), telegram.get());
        EXPECT_EQ(c->sent[0]->getRootValue(), telegram->getRootValue());
    }
    EXPECT_NE(first->sent[0].get(), second->sent[0].get());
}

// Both connections hold the one document of the process: a telegram is
// applied to it once, and not at all when the caller applied it already.
TEST_F(TwoConnections, ADocumentTakesATelegramOnce) {
    type_pTelegram append = setTelegram(0x01, "$.DATA.L[]", "1");
    list.modifyMasterJSON(append, &document);
    EXPECT_TRUE(appended().isNull());
    list.modifyMasterJSON(append, nullptr);
    EXPECT_EQ(appended().size(), 1u);
}

// One connection that fails its reopen keeps the other from nothing.
TEST_F(TwoConnections, CheckStatusGoesOnPastAFailingConnection) {
    first->open();
    second->open();
    first->failReopen = true;
    for (unsigned i = 0; i < TALVERON::HighLevelCommunication::Connection::kStartupSeconds; ++i) {
        EXPECT_NO_THROW(list.checkStatus());
    }
    EXPECT_EQ(second->reopens, 1);
    EXPECT_TRUE(log.contains("Connection::checkStatus() failed"));
}

TEST(ConnectionListEnd, ClosesAndDeletesItsConnections) {
    int closedBeforeDeleted = 0;
    {
        ConnectionList list;
        for (int i = 0; i < 2; ++i) {
            auto made = std::make_unique<FakeConnection>();
            FakeConnection* c = made.get();
            c->onDestroy = [c, &closedBeforeDeleted] { closedBeforeDeleted += c->closes == 1 ? 1 : 0; };
            list.add(std::move(made));
        }
        EXPECT_EQ(list.size(), 2u);
    }
    EXPECT_EQ(closedBeforeDeleted, 2);
}

// A connection thread in a slot that calls back into the list while the
// list ends (the dispatcher routing a telegram) must not keep the list
// from joining that thread.
TEST(ConnectionListEnd, AConnectionThreadCallingBackIntoTheListDoesNotHoldItsEnd) {
    auto list = std::make_unique<ConnectionList>();
    ConnectionList* raw = list.get();
    auto made = std::make_unique<FakeConnection>();
    FakeConnection* connection = made.get();
    std::atomic<bool> inSlot{false};
    std::size_t seen = 99;
    connection->sigTelegram.connect([&](TALVERON::HighLevelCommunication::Connection*, type_pTelegram&) {
        inSlot = true;
        while (connection->closes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = raw->size();
    });
    list->add(std::move(made));
    connection->deliver(setTelegram(0x02, "$.DATA.X", "1"));
    while (!inSlot) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> ended{false};
    std::thread ender([&] {
        list.reset();
        ended = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
        // A deadlock cannot be undone; end the process as a failure.
        std::fprintf(stderr, "the list's end waits for the slot that waits for the list\n");
        std::_Exit(1);
    }
    ender.join();
    EXPECT_EQ(seen, 0u) << "the list had let its connections go";
}

}  // namespace
