#pragma once
// The one object through which the request side reaches its databases
// (Singleton<JV_Database>). It opens, checks, resets and closes them in a
// fixed order, routes telegrams to them by destination and re-raises what
// they signal on its own four signals, so the dispatcher connects once.

#include "ClientRequestResponse.h"
#include "JV_DatabaseBase.h"
#include "JV_DatabaseCommon.h"
#include "JV_DatabaseMeasure.h"
#include "JV_DatabaseSystemLog.h"

#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_Database : public JV_DatabaseBase {
public:
    JV_Database();
    // Closes first.
    ~JV_Database() override;

    // System log, users, measurements; the measurement database is closed
    // again at once and opens itself when it needs its file.
    void open() override;
    // Every member is closed; their errors are logged, not raised, except a
    // thread interruption.
    void close() override;
    bool isOpen() override;
    void reOpen() override;
    void setMasterJSON(JSON::JSONObject* master) override;
    // Always false; the members' errors are logged, not raised.
    bool checkStatus() override;
    // A SET of "$.SERV.FCT.REST.VAL" to 1 resets all three databases and
    // reaches none; otherwise bit 0x08 goes to users and measurements, bit
    // 0x20 to the system log. The telegram stays with the caller.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;
    // Each database closed, replaced by its master copy and opened again;
    // message 955 is then stored in the new system log.
    void resetDatabase();

    // Forwarded to the user database.
    bool login(type_pClientRequestResponse& request, std::string& token, int& level, std::string& answer);
    // The token is withdrawn and the request answered, then the measurement
    // read job of that token ends.
    void logout(type_pClientRequestResponse& request);
    bool checkToken(std::string& token);
    // The end of a client: its token is withdrawn.
    void withdrawClientToken(const std::string& token);
    // POST /user, forwarded to the user database.
    void user(type_pClientRequestResponse& request);

    // POST /measure: forwarded to the measurement database.
    void measure(type_pClientRequestResponse& request);
    // The export's reads of a stored run, forwarded to the measurement database.
    long long getMeasureRowCount(long long measureId);
    long long getMeasureRowStartPosition(long long measureId);
    void getMeasureTelegrams(long long measureId, long long position, std::vector<std::string>& rows,
                             long long count);
    // While true, an open measurement database is not closed as idle.
    void setDatabaseOpenMeasureExternNeeded(bool needed);

protected:
    // Constructed in this order, destroyed in the opposite one.
    JV_DatabaseCommon users;
    JV_DatabaseMeasure measurements;
    JV_DatabaseSystemLog systemLog;

private:
    void vConnectMember(JV_DatabaseBase& member);
    static void vResetMember(JV_DatabaseBase& member);
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
