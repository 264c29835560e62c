#pragma once
// The device-side connection for a real instrument link: owns the serial
// port, the bus task and its own copy of the master JSON. Requests come in
// through send; every result leaves on sigTelegram, emitted on the bus
// thread.
//
// Threads: the operations run on the request side's threads (its
// connection thread and its watchdog); open, close, reOpen and
// setMasterJSON are serialised with each other, isOpen reads atomics only.

#include "ComPort.h"
#include "ComTask.h"
#include "JSONObject.h"
#include "LowLevelConnection.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <mutex>
#include <string>

namespace TALVERON {
namespace Fieldlink {

class JV_LowLevelConnection : public LowLevelConnection {
public:
    JV_LowLevelConnection();
    ~JV_LowLevelConnection() override;

    // Opens the port from the connection's copy of the master JSON and, when
    // it opened, starts the bus thread. A port that does not open (or
    // settings it cannot read) is logged as "Comport-Open failed" at fatal
    // severity; no exception, no bus thread.
    void open() override;
    // Stops the bus task, then closes the port.
    void close() override;
    // True while the bus thread runs past its start-up with the port open.
    bool isOpen() override;
    void reOpen() override;
    void send(type_pTelegram& telegram) override;
    // Must come before open.
    virtual void setMasterJSON(JSON::JSONObject* master);

    void vJVLLog(const std::string& text, int severity);

protected:
    void onSendQeuetelegram(type_pTelegram& telegram);

    ZELMARK::Fieldlink::ComPort port;
    ZELMARK::Fieldlink::ComTask task;
    JSON::JSONObject jMaster;

private:
    std::recursive_mutex mtx;  // open, close, reOpen, setMasterJSON
    std::atomic<bool> bPortOpen{false};
    boost::signals2::connection queued;
};

}  // namespace Fieldlink
}  // namespace TALVERON
