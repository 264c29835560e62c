#pragma once
// The device connections of the process (Singleton<ConnectionList>). The
// list owns them; they are closed and deleted with the list.

#include "Connection.h"

#include <memory>
#include <mutex>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class ConnectionList {
public:
    ConnectionList() = default;
    ~ConnectionList();  // closes and deletes every connection
    ConnectionList(const ConnectionList&) = delete;
    ConnectionList& operator=(const ConnectionList&) = delete;

    Connection* add(std::unique_ptr<Connection> connection);
    // A copy of the telegram to each connection; the caller keeps its own.
    void send(type_pTelegram& telegram);
    void modifyMasterJSON(type_pTelegram& telegram, const JSON::JSONObject* alreadyApplied);
    // Watchdog pass over every connection.
    void checkStatus();
    std::size_t size();

private:
    std::mutex mtx;
    std::vector<std::unique_ptr<Connection>> connections;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
