#pragma once
// The read job of one client token: the queue of its read requests, its read
// thread (JV_DatabaseMeasure::handleMeasureThread) and the two queries that
// answer the newest request with telegrams to that client only.

#include "JSONObject.h"
#include "SynchronizedBufferQueue.h"
#include "Telegram.h"
#include "database/Database.h"
#include "database/SQLInt.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class ClientList;

// One queued read request.
struct JV_DatabaseMeasureRequestContent {
    std::string text;       // the request's "VAL" as compact JSON (one line, newline at the end)
    JSON::JSONObject json;  // empty in the queue; the read thread parses `text` into it
};

class JV_DatabaseMeasureRequest {
public:
    // Values of sendState.
    enum eSendState : int { eSendIdle = 1, eSendValues = 2 };

    // State 1000, send state 1, no thread; takes a reference on the client list.
    JV_DatabaseMeasureRequest();
    // Interrupts and joins the thread (never from the thread itself), then
    // releases the client list.
    ~JV_DatabaseMeasureRequest();
    JV_DatabaseMeasureRequest(const JV_DatabaseMeasureRequest&) = delete;
    JV_DatabaseMeasureRequest& operator=(const JV_DatabaseMeasureRequest&) = delete;

    // Sends {"INST":{"SET":{"MEM":[text]}}} (words 2, 2, 10) to the client with that token.
    void sendMeasureTelegram(std::string& token, std::string text);
    // Per channel in order: the object holding the window's minimum ("ATR" 12), then the maximum's ("ATR" 11).
    void sendMinMaxValues();
    // The window's rows thinned by row id to about maxRows, each row's SValue as one telegram.
    void sendMeasureGraph();

    // ---- members, in the model's order; the creator sets token and maxRows
    // before the first start, the read thread the rest.
    std::string token;                                         // client token served, the map key
    std::unique_ptr<boost::thread> thread;                     // the read thread; null until the first start
    std::atomic<int> threadState{1000};                        // 1000 created, 1001 running, 1002 ended
    SynchronizedBufferQueue<JV_DatabaseMeasureRequestContent> requestQueue{""};  // pending requests
    // The read thread waits on requestWake under mtxRequestWake for new
    // requests; the client thread notifies it after each enQueue.
    boost::condition_variable requestWake;
    boost::mutex mtxRequestWake;
    std::uint32_t waitedMillis = 0;                            // ms waited since the queue was last non-empty
    std::shared_ptr<Database::Database> database;              // the connection, copied at every pass
    JV_DatabaseMeasureRequestContent content;                  // the request being served
    Database::SQLInt elementId = 0;                            // measure element, names the value table
    std::vector<std::string> channels;                         // channel addresses in their stored order
    std::uint32_t maxRows = 0;                                 // MAXREADDATABASETELEGRAMS at creation
    std::atomic<int> sendState{eSendIdle};                     // 1 idle, 2 sending values
    ClientList* clientList = nullptr;                          // the shared client list, released in the destructor

    // Receives the answers instead of the client list when set (tests).
    std::function<void(std::string& token, type_pTelegram& telegram)> telegramSink;

private:
    // The minimum (or maximum) query of one channel and its answer.
    void vSendExtreme(const std::string& channel, bool minimum, double low, double up);
    // Row-id step of the graph for `count` rows in the window.
    Database::SQLInt i64GraphStep(Database::SQLInt count) const;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
