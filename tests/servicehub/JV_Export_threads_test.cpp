// The export service with its export thread (a scripted thread body) and
// the USB watcher: one export at a time, the answer of a start, the old
// thread joined, close and destruction while an export runs, and the export
// list following the stick.

#include "ExportFixture.h"

#include "USBStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace exporttest;

namespace {

// Holds thread bodies until released.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mtx);
        cv.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mtx);
            open = true;
        }
        cv.notify_all();
    }

private:
    std::mutex mtx;
    std::condition_variable cv;
    bool open = false;
};

class Starts : public ExportFixture {
protected:
    Message start() { return answerOf(post(startBody(1, 0))); }
};

// Starts arriving together: exactly one runs, the others hear 1034.
TEST_F(Starts, NeverTwoAtOnce) {
    Gate gate;
    std::atomic<int> bodies{0};
    service.runBody = [this, &gate, &bodies](const std::string&, Connection*) {
        ++bodies;
        service.vReportStartChecked();
        gate.wait();
        service.exportState = JV_Export::eStateEnded;
    };
    constexpr int kClients = 8;
    std::vector<Message> answers(kClients);
    std::vector<std::thread> clients;
    std::atomic<int> ready{0};
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kClients) std::this_thread::yield();
            answers[i] = start();
        });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(bodies.load(), 1);
    int refused = 0;
    for (const Message& m : answers) {
        if (m.number == 1034) {
            EXPECT_EQ(m.text, "Export is running");
            ++refused;
        }
    }
    EXPECT_EQ(refused, kClients - 1);
    gate.release();
    ASSERT_TRUE(waitUntil([this] { return service.exportStateNow() == JV_Export::eStateEnded; }));
    EXPECT_EQ(start().number, -1) << "the next start runs";
    EXPECT_EQ(bodies.load(), 2);
}

// A run that ends before it passed its start checks answers with its own
// message; one that passed them answers empty.
TEST_F(Starts, AnsweredWithTheRunsOwnMessage) {
    const struct {
        const char* name;
        bool checked;
        int number;
        const char* text;
        int answered;
    } cases[] = {
        {"measure missing", false, 950, "Measure not found", 950},
        {"quiet end", false, -1, "", -1},
        {"failed after its checks", true, 1003, "Write Error ExportFile", -1},
    };
    for (const auto& c : cases) {
        service.runBody = [this, &c](const std::string&, Connection*) {
            if (c.checked) service.vReportStartChecked();
            if (c.number >= 0) {
                service.vRaiseExportMessage(8, 2, c.number, c.text, MsgTypDialog);
                service.vRaiseExportMessage(2, 34, 1012, "Export not loaded", MsgTypInfo);
            }
            service.exportState = JV_Export::eStateEnded;
        };
        const Message m = start();
        EXPECT_EQ(m.number, c.answered) << c.name;
        if (c.answered >= 0) {
            EXPECT_EQ(m.text, c.text) << c.name;
        }
        EXPECT_NE(m.text, "Timeout while starting ExportMeasureThread") << c.name;
        service.close();
    }
}

// The run's thread ends a little after it set 1002; the next run starts only
// once it is gone.
TEST_F(Starts, TheOldThreadIsJoined) {
    std::atomic<bool> firstGone{false};
    std::atomic<int> run{0};
    std::atomic<bool> sawFirstGone{false};
    service.runBody = [&](const std::string&, Connection*) {
        if (++run == 1) {
            service.vReportStartChecked();
            service.exportState = JV_Export::eStateEnded;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            firstGone = true;
            return;
        }
        sawFirstGone = firstGone.load();
        service.exportState = JV_Export::eStateEnded;
    };
    start();
    ASSERT_TRUE(waitUntil([this] { return service.exportStateNow() == JV_Export::eStateEnded; }));
    start();
    ASSERT_TRUE(waitUntil([&] { return run.load() == 2 && service.exportStateNow() == JV_Export::eStateEnded; }));
    service.stopExport();
    EXPECT_TRUE(sawFirstGone.load());
}

TEST_F(Starts, CloseLeavesARunningExportAndDestructionEndsIt) {
    std::atomic<bool> ended{false};
    auto owned = std::make_unique<TestExport>();
    owned->setMasterJSON(&document);
    TestExport* other = owned.get();
    other->runBody = [other, &ended](const std::string&, Connection*) {
        other->vReportStartChecked();
        try {
            for (;;) {
                boost::this_thread::interruption_point();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (boost::thread_interrupted&) {
            other->exportState = JV_Export::eStateInterrupted;
            ended = true;
            other->exportState = JV_Export::eStateEnded;
            throw;
        }
    };
    Sent s("POST", "/export", "", startBody(1, 0));
    type_pClientRequestResponse r = s.take();
    r->setConnection(&connection);
    other->measureExport(r);
    EXPECT_EQ(s.answer(), "");
    other->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ended.load()) << "close ended a running export";
    EXPECT_TRUE(other->isExportRunning());
    owned.reset();
    EXPECT_TRUE(ended.load());
}

using Usb = ExportFixture;

// The stick comes and goes: the list follows with and without its size.
TEST_F(Usb, ListFollowsTheStick) {
    USBStatus::vSetPollMillis(10);
    USBStatus* watcher = Singleton<USBStatus>::getInstance();
    service.open();
    watcher->open();
    auto size = [this] { return sink.lastSet("$.EXP.DEST[0].SIZE.VAL"); };
    mounts.plug("/dev/sdz1", stick);
    EXPECT_TRUE(waitUntil([&] { return size() == Json::Value(100); })) << JSON::toText(size());
    mounts.pull(stick);
    EXPECT_TRUE(waitUntil([&] { return size().isNull(); })) << JSON::toText(size());
    watcher->close();
    Singleton<USBStatus>::releaseInstance();
    USBStatus::vSetPollMillis(1000);
}

}  // namespace
