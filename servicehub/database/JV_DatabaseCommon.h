#pragma once
// The user database: accounts, roles and rights in the SQLite file
// "$.INI.DTBS.VEXORA", hashed passwords (the older encrypted form still
// read), the live login tokens, login and logout.

#include "ClientRequestResponse.h"
#include "JV_DatabaseBase.h"
#include "LoginTokens.h"
#include "PasswordHash.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <shared_mutex>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_DatabaseCommon : public JV_DatabaseBase {
public:
    JV_DatabaseCommon();
    ~JV_DatabaseCommon() override;

    void open() override;
    // Withdraws every token, then closes.
    void close() override;
    bool isOpen() override;
    void reOpen() override;
    // File names and password settings of "$.INI.DTBS.VEXORA".
    void setMasterJSON(JSON::JSONObject* master) override;
    // No periodic work: false.
    bool checkStatus() override;
    // The user database takes no telegram.
    void telegramReceived(Connection* connection, type_pTelegram& telegram) override;

    // Lower-cases `user` in place and sets `stored` to the stored password
    // text of the first user of that name; "" when there is none.
    void getUserPassword(std::string& user, std::string& stored);
    // The stored form of a new password.
    std::string hashPassword(const std::string& plain) const;

    // POST /login. True when the body's "USER" and "PASS" match an account;
    // then `token`, `level` and `answer` are set. False leaves "", 20, "".
    bool login(type_pClientRequestResponse& request, std::string& token, int& level, std::string& answer);
    // POST /logout: withdraws the request's token and answers with an empty body.
    void logout(type_pClientRequestResponse& request);
    bool checkToken(std::string& token);
    // The end of a client: the token its login gave is withdrawn.
    void withdrawClientToken(const std::string& token);
    // Every token issued to the user; how many there were.
    std::size_t withdrawUserTokens(Database::SQLInt userId);

    // "RIGT":{...} of the user whose name and stored password are given, the
    // settings "DACT" and "MEAS" first; "" without rights rows. Sets
    // `userId` from the first rights row.
    std::string generateRights(std::string& user, std::string& encrypted, std::string& userId);
    // "ROLE":{"ID":..,"T":..} and `level` from the user's group; "" without one.
    std::string generateRoles(std::string& user, std::string& encrypted, int& level);

private:
    struct UserRow {
        bool bFound = false;
        Database::SQLInt id = 0;
        std::string strStored;
    };
    struct Credentials {
        std::string strUser;
        std::string strPass;
    };

    static bool bReadCredentials(const std::string& body, Credentials& credentials);
    UserRow lookUpUser(std::string& user);
    void readPasswordSettings(const Json::Value& vexora);
    std::string buildAnswer(Database::SQLInt userId, const std::string& user, Database::SQLInt token,
                            const std::string& rights, const std::string& roles) const;
    void recordLogin(const UserRow& row, const std::string& pass, std::uint64_t millis);
    void publishLastLogin(Database::SQLInt userId, std::uint64_t millis);
    Json::Value copyUserList() const;
    // Runs a query on the open connection; `closedText` names the step when it is not open.
    Database::ResultSet select(const Database::SelectStatement& statement, const char* closedText);

    LoginTokens tokens;
    boost::mutex mtxUser;  // user changes and their publication
    PasswordHash passwords;
    // Shared by statements, exclusive for open and close: a connection is
    // never deleted under a running statement.
    std::shared_mutex mtxConnectionUse;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
