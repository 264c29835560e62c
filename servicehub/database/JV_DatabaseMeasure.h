#pragma once
// The measurement database, as far as the facade needs it today: its file
// from the storage destination settings, open and close, and the intake
// queue that device telegrams are copied into. The insert thread that
// drains the queue, the read threads and the size management come with the
// measurement recording.

#include "JV_DatabaseBase.h"
#include "SynchronizedBufferQueue.h"

#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_DatabaseMeasure : public JV_DatabaseBase {
public:
    JV_DatabaseMeasure();
    ~JV_DatabaseMeasure() override;

    // Does nothing while open.
    void open() override;
    void close() override;
    bool isOpen() override;
    void reOpen() override;
    // Working, master and temporary file: "$.MEM.DEST"[i] "DEMO" + "UNC" +
    // "$.INI.DTBS.MEM" DATABASE / MASTER / TEMP "FILE", i from their "DEST"."IDX".
    void setMasterJSON(JSON::JSONObject* master) override;
    bool checkStatus() override;
    // Queues a copy (body, first and destination word); the telegram stays
    // with the caller.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;

    // Ends the read job of a client token; there are none yet.
    void interruptMeasureThread(std::string& token);

    std::size_t insertQueueSize() const { return insertQueue.size(); }

private:
    std::string strFilePath(const Json::Value& destinations, const Json::Value& file, const char* missingText);
    [[noreturn]] void vConfigError(const char* text);

    SynchronizedBufferQueue<type_pTelegram> insertQueue;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
