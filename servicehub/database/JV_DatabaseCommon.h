#pragma once
// The user database: accounts, roles and rights in the SQLite file
// "$.INI.DTBS.VEXORA", hashed passwords (the older encrypted form still
// read), the live login tokens, login and logout; the administration of
// users and the user and role lists in JV_DatabaseCommonUsers.cpp.

#include "ClientRequestResponse.h"
#include "JV_DatabaseBase.h"
#include "LoginTokens.h"
#include "PasswordHash.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class JV_DatabaseCommon : public JV_DatabaseBase {
public:
    static constexpr const char* kUserTable = "zq_tbl_USER_User";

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

    // POST /user: only for a live token of a user whose role carries the
    // administration right ("USMG" "AUT" true), else 1037. A SET of
    // "$.USMG.USLI" adds (ID -1) or edits a user, a DEL deletes the ids of
    // its "ID" text; neither answers "Invalid Instruction User".
    void user(type_pClientRequestResponse& request);
    // A taken name raises message 942 and changes nothing. A changed
    // password withdraws the user's tokens. The last administrator keeps
    // the right (1045).
    void addEditUser(type_pClientRequestResponse& request, Telegram& body);
    // Each comma-separated decimal id is deleted and its tokens withdrawn;
    // anything else, and the last administrator (1045), is passed over.
    void deleteUser(type_pClientRequestResponse& request, Telegram& body);
    // Empty and refill "$.USMG.USLI" and "$.USMG.USRO" (words 2, 3).
    void sendAllUsers();
    void sendAllRoles();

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
    UserRow checkPassword(Credentials& given, std::unique_lock<std::mutex>& migration);
    void readPasswordSettings(const Json::Value& vexora);
    std::string buildAnswer(Database::SQLInt userId, const std::string& user, Database::SQLInt token,
                            const std::string& rights, const std::string& roles) const;
    Database::SQLInt issueToken(const UserRow& row, std::string& name, std::uint64_t millis);
    void recordLogin(const UserRow& row, const std::string& pass, std::uint64_t millis);
    void publishLastLogin(Database::SQLInt userId, std::uint64_t millis);
    Json::Value copyUserList() const;
    // Runs a query on the open connection; `closedText` names the step when it is not open.
    Database::ResultSet select(const Database::SelectStatement& statement, const char* closedText);

    // User administration.
    struct UserChange;
    // Runs a write on the open connection; `closedText` names the step when it is not open.
    void write(const std::function<void(Database::Database&)>& statement, const char* closedText);
    bool bRequesterIsAdministrator(const ClientRequestResponse& request);
    std::set<Database::SQLInt> administrators();
    bool bRoleHasAdministrationRight(Database::SQLInt role);
    // Whether dropping the right of `userId` leaves no administrator.
    bool bLastAdministrator(Database::SQLInt userId);
    // A row of that lower-cased name other than `exceptId`.
    bool bNameTaken(const std::string& name, Database::SQLInt exceptId);
    // False when the change is refused; `refusal` then names the message.
    bool bApplyUserChange(const UserChange& change, int& refusal);
    bool bDeleteOne(const std::string& element, int& refusal);

    LoginTokens tokens;
    boost::mutex mtxUser;       // user changes and their publication; a login's token
    std::mutex mtxMigration;    // logins that replace a password of the older form
    PasswordHash passwords;
    // Shared by statements, exclusive for open and close: a connection is
    // never deleted under a running statement.
    std::shared_mutex mtxConnectionUse;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
