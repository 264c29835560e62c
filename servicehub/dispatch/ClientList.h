#pragma once
// The logged-in clients (Singleton<ClientList>): finds a request's client
// by its token (checked against the issued tokens), creates a client for
// POST /login (throttled per remote address), broadcasts telegrams, sends
// a telegram to one client, and the watchdog's two passes.

#include "Client.h"
#include "ClientRequestResponse.h"
#include "CommonComTime.h"
#include "JSONObject.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_Client;

class ClientList {
public:
    static constexpr unsigned kDefaultClientTimeoutSeconds = 300;
    static constexpr std::uint64_t kFirstLoginWaitMillis = 1000;
    static constexpr std::uint64_t kMaxLoginWaitMillis = 30000;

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
    // Logins of one remote address.
    struct LoginAttempts {
        JV_Client* ptPending = nullptr;  // the client whose login is in progress
        unsigned uFailures = 0;          // refusals in a row
        std::uint64_t u64NextMillis = 0;  // no new login before
    };

    void vLogin(type_pClientRequestResponse& request, Connection* connection);
    void vForward(type_pClientRequestResponse& request);
    static bool bIssued(std::string& token);
    void vSettleLogins(std::uint64_t now);

    std::mutex mtx;
    std::vector<std::unique_ptr<Client>> clients;
    unsigned uClientTimeout = kDefaultClientTimeoutSeconds;
    std::map<std::string, LoginAttempts> logins;
    CommonComTime comTime;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
