#pragma once
// The logged-in clients (Singleton<ClientList>): finds a request's client
// by its token (checked against the issued tokens), creates a client for
// POST /login (throttled per remote address), broadcasts telegrams, sends
// a telegram to one client, and the watchdog's two passes.

#include "Client.h"
#include "ClientRequestResponse.h"
#include "JSONObject.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class ClientList {
public:
    static constexpr unsigned kDefaultClientTimeoutSeconds = 300;

    ClientList();
    ~ClientList();  // stops every client
    ClientList(const ClientList&) = delete;
    ClientList& operator=(const ClientList&) = delete;

    // Reads the client time-out setting.
    void setMasterJSON(JSON::JSONObject* master);

    void requestReceived(type_pClientRequestResponse& request, Connection* connection);
    void telegramReceived(Connection* connection, type_pTelegram& telegram);
    void sendTelegramtoClient(std::string& token, type_pTelegram& telegram);

    // Watchdog: clients whose thread has ended are removed.
    void removeFinishedClients();
    // Watchdog, last: each client's idle count goes up; clients idle longer
    // than the time-out are ended.
    void checkClientTimeouts();
    void stopAll();
    std::size_t size();

private:
    std::mutex mtx;
    std::vector<std::unique_ptr<Client>> clients;
    unsigned uClientTimeout = kDefaultClientTimeoutSeconds;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
