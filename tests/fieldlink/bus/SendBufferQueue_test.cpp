#include "LowLevelConnection.h"
#include "SendBufferQueue.h"

#include "ExceptionLog.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;
using TALVERON::Fieldlink::LowLevelConnection;
using TALVERON::Fieldlink::SendBufferQueue;

type_pTelegram telegram(int id) {
    auto t = std::make_unique<Telegram>();
    t->setID(id);
    return t;
}

// A connection without a link: what the base gives every implementation.
struct BareConnection : LowLevelConnection {
    void open() override {}
    void close() override {}
    void reOpen() override {}
    SendBufferQueue& queue() { return sendQueue; }
};

// The slot runs on the sender's thread with the queue's lock released: a
// second thread can take the lock while the slot waits for it.
TEST(SendBufferQueue, QueuedSignalFiresAfterTheLockIsReleased) {
    SendBufferQueue queue;
    std::vector<std::size_t> seenSizes;
    std::vector<bool> pointerEmpty;
    queue.sigTelegramQueued.connect([&](type_pTelegram& t) {
        pointerEmpty.push_back(t == nullptr);
        auto size = std::async(std::launch::async, [&] { return queue.size(); });
        ASSERT_EQ(size.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        seenSizes.push_back(size.get());
    });
    for (int id : {1, 2, 3}) {
        type_pTelegram t = telegram(id);
        EXPECT_TRUE(queue.enQueue(t));
        EXPECT_EQ(t, nullptr);
    }
    EXPECT_EQ(seenSizes, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(pointerEmpty, (std::vector<bool>{true, true, true}));
    for (int id : {1, 2, 3}) {
        type_pTelegram out;
        ASSERT_TRUE(queue.deQueue(out));
        EXPECT_EQ(out->getID(), id);
    }
}

TEST(SendBufferQueue, FullQueueRefusesAndTheCallerKeepsTheTelegram) {
    vextest::LogCapture log;
    SendBufferQueue queue;
    queue.setMaxSize(1);
    int signalled = 0;
    Telegram* given = nullptr;
    queue.sigTelegramQueued.connect([&](type_pTelegram& t) {
        ++signalled;
        given = t.get();
    });
    type_pTelegram first = telegram(1);
    type_pTelegram second = telegram(2);
    Telegram* kept = second.get();
    EXPECT_TRUE(queue.enQueue(first));
    EXPECT_FALSE(queue.enQueue(second));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second.get(), kept);
    EXPECT_EQ(given, kept);  // the slot saw the caller's telegram
    EXPECT_EQ(signalled, 2);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(log.matching("SyncQueue to big.").size(), 1u);
}

TEST(LowLevelConnection, SendQueuesAndWrapsASlotFailure) {
    BareConnection connection;
    EXPECT_FALSE(connection.isOpen());
    type_pTelegram t = telegram(7);
    connection.send(t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(connection.queue().size(), 1u);

    connection.queue().sigTelegramQueued.connect([](type_pTelegram&) { throw std::runtime_error("slot"); });
    type_pTelegram u = telegram(8);
    try {
        connection.send(u);
        FAIL() << "no exception";
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "LowLevelConnection::send(type_pTelegram pTelegram) failed");
        EXPECT_EQ(e.cause(), "slot");
    }
    EXPECT_EQ(connection.queue().size(), 2u);
}

// The request side's handlers on the status and exception signals are cut
// off with the connection, so a connection ending first leaves no dangling slot.
TEST(LowLevelConnection, DestructionDisconnectsStatusAndExceptionSlots) {
    auto connection = std::make_unique<BareConnection>();
    boost::signals2::connection status = connection->sigStatus.connect([](unsigned) {});
    boost::signals2::connection error = connection->sigException.connect([](std::exception&) {});
    connection.reset();
    EXPECT_FALSE(status.connected());
    EXPECT_FALSE(error.connected());
}

}  // namespace
