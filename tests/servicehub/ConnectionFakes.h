#pragma once
// A connection without a device behind it (telegrams are delivered by the
// test, sent ones are kept) and a sink for a connection's sigTelegram.

#include "Connection.h"

#include "ComTaskProbe.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vextest {

class FakeConnection : public TALVERON::HighLevelCommunication::Connection {
public:
    FakeConnection() { vStartThread(); }
    ~FakeConnection() override {
        vStopThread();
        if (onDestroy) onDestroy();
    }

    void open() override {
        ++opens;
        vMarkOpened(true);
    }
    void close() override {
        ++closes;
        vMarkOpened(false);
    }
    bool isOpen() override { return linkUp; }
    void reOpen() override {
        if (failReopen) throw std::runtime_error("reopen fault");
        ++reopens;
    }
    void send(TALVERON::type_pTelegram& telegram) override {
        std::lock_guard<std::mutex> lock(mtx);
        sent.push_back(std::move(telegram));
    }

    // As the device side hands a telegram over.
    void deliver(TALVERON::type_pTelegram telegram) { vQueueTelegram(telegram); }

    std::atomic<int> opens{0}, closes{0}, reopens{0};
    std::atomic<bool> linkUp{false};
    std::atomic<bool> failReopen{false};
    std::function<void()> onDestroy;
    std::mutex mtx;
    std::vector<TALVERON::type_pTelegram> sent;
};

// Copies of what a connection raises on sigTelegram (the test kit's sink
// behind a relay).
class ConnectionSink {
public:
    explicit ConnectionSink(TALVERON::HighLevelCommunication::Connection& connection)
        : forward(connection.sigTelegram.connect(
              [this](TALVERON::HighLevelCommunication::Connection*, TALVERON::type_pTelegram& t) { relay(t); })) {}

    TALVERON::type_sigComEventTelegram relay;
    TelegramSink sink{relay};

private:
    boost::signals2::scoped_connection forward;
};

// A telegram with one SET entry; `value` is JSON text.
inline TALVERON::type_pTelegram setTelegram(int destination, const std::string& path, const std::string& value) {
    auto telegram = std::make_unique<TALVERON::Telegram>();
    telegram->addInstructiontoTelegram(TALVERON::InstSet, path, value, 0);
    telegram->sdwDestination = destination;
    return telegram;
}

}  // namespace vextest
