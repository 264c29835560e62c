#pragma once
// One logged-in web client: its thread (waits up to 2.5 s for requests),
// the request queue and the telegram queue with the condition variable
// they share, the two broadcast filters, and the idle count the watchdog
// keeps. States: 1000 idle, 1001 running, 1002 ended, 1003 error.

#include "ClientRequestResponse.h"
#include "SynchronizedBufferQueue.h"
#include "Telegram.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace TALVERON {
namespace HighLevelCommunication {

class Connection;

class Client {
public:
    static constexpr int kStateIdle = 1000;
    static constexpr int kStateRunning = 1001;
    static constexpr int kStateEnded = 1002;
    static constexpr int kStateError = 1003;
    static constexpr int kWaitMillis = 2500;
    // Telegrams a client holds; one more ends the client.
    static constexpr std::size_t kTelegramQueueLimit = 10000;

    explicit Client(Connection* connection);
    virtual ~Client();  // stops and joins the thread
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void start();
    // Ends the thread and joins it; queued requests are answered with an error.
    void stop();
    // Asks the thread to end and returns at once; stop() joins it.
    void requestEnd();

    // Queues the request for the client thread and records the connection in
    // it; once the thread is ending, the request is answered at once (1042).
    void requestReceived(type_pClientRequestResponse& request);
    // A broadcast telegram: a copy is queued when the thread runs, the
    // client's level does not exceed the telegram's and the read filter
    // passes. The caller keeps the telegram.
    void telegramReceived(Connection* connection, type_pTelegram& telegram);

    std::string getToken() const;
    int getLevel() const { return iLevel; }
    int getState() const { return iState; }
    long long getReadMeasureId() const { return llReadMeasureId; }
    // Watchdog: one more second without a request; the new count.
    unsigned countIdle() { return ++uIdleSeconds; }
    std::size_t queuedTelegrams() const { return telegrams.size(); }

protected:
    virtual void handleRequest(type_pClientRequestResponse& request) = 0;
    void handleClientThread();
    // Answers an unanswered request with a message.
    static void vAnswerError(ClientRequestResponse& request, int number, const std::string& text);
    // On the thread, after the last request: the client is gone.
    virtual void vClientEnded();

    Connection* ptConnection;
    mutable std::mutex mtx;  // token, wake-up
    std::condition_variable cvWake;
    std::string strToken;
    std::atomic<int> iLevel{20};
    std::atomic<int> iState{kStateIdle};
    std::atomic<long long> llReadMeasureId{-1};
    std::atomic<unsigned> uIdleSeconds{0};
    std::atomic<bool> bStop{false};
    SynchronizedBufferQueue<type_pClientRequestResponse> requests{"ClientRequestQueue"};
    SynchronizedBufferQueue<type_pTelegram> telegrams{"ClientTelegramQueue"};
    std::thread worker;

private:
    bool bWaitForRequest();
    void vHandleOne(type_pClientRequestResponse& request);
    void vAnswerLeftovers();
    bool bPassesReadFilter(const Telegram& telegram) const;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
