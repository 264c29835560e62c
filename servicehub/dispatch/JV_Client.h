#pragma once
// The handlers of one client's requests, run on the client's thread:
// POST /login, /logout, /config, /measure, /export, /user, /path and
// GET /data with acknowledged batches {"ReqID":..., "ReqContent":[...]}.

#include "Client.h"
#include "JV_Database.h"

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

protected:
    void handleRequest(type_pClientRequestResponse& request) override;

    void login(type_pClientRequestResponse& request);
    void logout(type_pClientRequestResponse& request);
    void config(type_pClientRequestResponse& request);
    void measure(type_pClientRequestResponse& request);
    void measureExport(type_pClientRequestResponse& request);
    void user(type_pClientRequestResponse& request);
    void data(type_pClientRequestResponse& request);

private:
    JV_Database* ptDatabase;  // Singleton<JV_Database>, taken and released
    std::atomic<bool> bAdministrator{false};
    // The batch sent last and not yet acknowledged.
    long long llBatchId = 0;
    std::string strBatch;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
