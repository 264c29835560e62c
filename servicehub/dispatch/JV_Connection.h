#pragma once
// The device connection of the box: "CONNECTION_TYPE" 1 opens the
// instrument link (JV_LowLevelConnection), which the connection owns from
// open on; its telegram, status and exception signals are re-raised with
// this connection first. Type 2 (the simulated link) is refused, and so is
// a second link of type 1 in one process (the link modules are one per
// process).

#include "Connection.h"
#include "LowLevelConnection.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_Connection : public Connection {
public:
    static constexpr int kTypeInstrumentLink = 1;
    static constexpr int kTypeSimulation = 2;

    JV_Connection();  // starts the connection thread
    ~JV_Connection() override;  // closes, then joins the thread

    // Creates the low-level connection of the configured type, connects its
    // signals, hands it the master JSON and opens it. Raises ExceptionLog
    // "JV_Connection::open() failed" for a refused type.
    void open() override;
    void close() override;
    bool isOpen() override;
    void reOpen() override;
    void send(type_pTelegram& telegram) override;

private:
    void onTelegram(type_pTelegram& telegram);
    void onStatus(unsigned int status);
    void onException(std::exception& error);
    void vOpenInstrumentLink(JSON::JSONObject& document);
    void vDropLink();

    std::unique_ptr<Fieldlink::LowLevelConnection> link;
    std::vector<boost::signals2::scoped_connection> slots;
    std::mutex mtxLink;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
