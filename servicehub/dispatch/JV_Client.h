#pragma once
// The handlers of one client's requests, run on the client's thread:
// POST /login, /logout, /config, /measure, /export, /user, /path and
// GET /data with acknowledged batches {"ReqID":..., "ReqContent":[...]}.

#include "Client.h"
#include "CommonComTime.h"
#include "JV_Database.h"
#include "JV_Export.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_Client : public Client {
public:
    static constexpr std::size_t kBatchSize = 100;  // telegrams per GET /data answer

    explicit JV_Client(Connection* connection);
    ~JV_Client() override;

    // True once the login answer gave the administration right ("USMG" "AUT").
    bool isAdministrator() const { return bAdministrator; }
    // When the database refused the login's user or password (the process
    // clock); 0 while none was refused. The client list's login throttle.
    std::uint64_t getLoginFailedMillis() const { return u64LoginFailedMillis; }

protected:
    void handleRequest(type_pClientRequestResponse& request) override;

    void login(type_pClientRequestResponse& request);
    void logout(type_pClientRequestResponse& request);
    void config(type_pClientRequestResponse& request);
    void measure(type_pClientRequestResponse& request);
    void measureExport(type_pClientRequestResponse& request);
    void user(type_pClientRequestResponse& request);
    void data(type_pClientRequestResponse& request);
    // Withdraws the client's token.
    void vClientEnded() override;

private:
    bool bServerReady() const;
    void vRefuseLogin(ClientRequestResponse& request, int number, const std::string& text);
    std::string strNextBatch();

    JV_Database* ptDatabase;  // Singleton<JV_Database>, taken and released
    JV_Export* ptExport;      // Singleton<JV_Export>, taken and released
    CommonComTime comTime;
    std::atomic<bool> bAdministrator{false};
    std::atomic<std::uint64_t> u64LoginFailedMillis{0};
    long long llLastBatchId = 0;  // ids of the client's batches count up from 1
    // The batch sent last and not yet acknowledged.
    long long llBatchId = 0;
    std::string strBatch;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
