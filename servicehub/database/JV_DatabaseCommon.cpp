#include "JV_DatabaseCommon.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "Logger.h"

#include <boost/thread/lock_guard.hpp>

#include <cctype>
#include <locale>
#include <mutex>
#include <stdexcept>

namespace TALVERON {
namespace HighLevelCommunication {

using Database::ResultSet;
using Database::SelectStatement;
using Database::SQLInt;

namespace {

void vLog(const std::string& text, int severity) { Logger::Instance().Log(text, severity); }

void lowerCase(std::string& text) {
    const std::locale locale;
    for (char& c : text) c = std::tolower(c, locale);
}

// A token text: an optional sign and decimal digits, nothing else, in range.
// The error never quotes the text: it may be close to a live token.
SQLInt parseToken(const std::string& text) {
    const std::size_t digitsAt = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = digitsAt < text.size();
    for (std::size_t i = digitsAt; i < text.size(); ++i) {
        digits = digits && std::isdigit(static_cast<unsigned char>(text[i]));
    }
    if (!digits) throw std::invalid_argument("token is no number");
    return std::stoll(text);  // std::out_of_range beyond 64 bits
}

std::string quoted(const std::string& text) { return JSON::toText(Json::Value(text)); }

// SValue is written as the JSON literal it holds; anything else as a string.
std::string autValue(const std::string& value) {
    Json::Value parsed;
    if (JSON::parse(value, parsed) && !parsed.isObject() && !parsed.isArray()) return value;
    return quoted(value);
}

void rightsEntries(const ResultSet& rows, std::string& text) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.isNull(i, "SKey") || rows.isNull(i, "SValue")) continue;
        text += quoted(rows.getText(i, "SKey")) + ":{\"AUT\":" + autValue(rows.getText(i, "SValue")) + "},";
    }
}

SelectStatement byUserAndPassword(const char* view, std::initializer_list<const char*> columns,
                                  const std::string& user, const std::string& encrypted) {
    SelectStatement s;
    s.setTable(view);
    for (const char* c : columns) s.addColumn(c);
    s.getWhere().setWhereClause("SUser=? and SPassword=?");
    s.getWhere().addValue(user);
    s.getWhere().addValue(encrypted);
    return s;
}

}  // namespace

JV_DatabaseCommon::JV_DatabaseCommon() { strConnectionName = "DatabaseVexora"; }

JV_DatabaseCommon::~JV_DatabaseCommon() {
    try {
        JV_DatabaseCommon::close();
    } catch (std::exception&) {
        // already logged by the exception
    }
}

void JV_DatabaseCommon::setMasterJSON(JSON::JSONObject* master) {
    try {
        JV_DatabaseBase::setMasterJSON(master);
        const Json::Value& vexora =
            static_cast<const JSON::JSONObject*>(master)->getRootValue()["INI"]["DTBS"]["VEXORA"];
        const auto refuse = [this](const char* text) {
            strErrorText = text;
            throw ErrorInfoException(text);
        };
        if (vexora.isNull()) refuse("Initial Files Info not available");
        strDatabaseFile = vexora["DATABASE"].asString();
        if (strDatabaseFile.empty()) refuse("Initial Databsefile Info not available");
        strMasterFile = vexora["MASTER"].asString();
        if (strMasterFile.empty()) refuse("Initial Databasefile Info not available");
        strTempFile = vexora["TEMP"].asString();
        if (strTempFile.empty()) refuse("Temp Databasefile Info not available");
        readPasswordSettings(vexora);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::setMasterJSON() failed");
    }
}

// Missing settings take their defaults; a setting of the wrong kind or out
// of range refuses the configuration.
void JV_DatabaseCommon::readPasswordSettings(const Json::Value& vexora) {
    const Json::Value& key = vexora["PASSWORDKEY"];
    const Json::Value& iv = vexora["PASSWORDIV"];
    const Json::Value& iterations = vexora["PBKDF2ITERATIONS"];
    PasswordHash settings;
    try {
        if (!key.isNull() || !iv.isNull()) {
            settings.setLegacyKey(key.isNull() ? PasswordHash::kDefaultLegacyKey : key.asString(),
                                  iv.isNull() ? PasswordHash::kDefaultLegacyIV : iv.asString());
        }
        if (!iterations.isNull()) settings.setIterations(iterations.asUInt());
    } catch (std::exception&) {
        strErrorText = "Initial Password Info not valid";
        throw ErrorInfoException(strErrorText);
    }
    passwords = settings;
}

void JV_DatabaseCommon::open() {
    try {
        vLog("Open Database Common", 2);
        {
            std::unique_lock<std::shared_mutex> use(mtxConnectionUse);
            JV_DatabaseBase::open();
        }
        vLog("Open Database Common done", 2);
        sendAllUsers();
        sendAllRoles();
    } catch (std::exception& e) {
        try {
            close();
        } catch (std::exception&) {
            // the open's error is the one to report
        }
        VEX_THROW_LOG(e, "JV_DatabaseCommon::open() failed");
    }
}

void JV_DatabaseCommon::close() {
    try {
        tokens.clear();
        std::unique_lock<std::shared_mutex> use(mtxConnectionUse);
        JV_DatabaseBase::close();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::close() failed");
    }
}

bool JV_DatabaseCommon::isOpen() {
    try {
        return connectionManager.getConnection(strConnectionName)->isConnectionOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::isOpen() failed");
    }
}

void JV_DatabaseCommon::reOpen() {
    try {
        close();
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::reOpen() failed");
    }
}

bool JV_DatabaseCommon::checkStatus() { return false; }

void JV_DatabaseCommon::telegramReceived(Connection*, type_pTelegram&) {}

ResultSet JV_DatabaseCommon::select(const SelectStatement& statement, const char* closedText) {
    std::shared_lock<std::shared_mutex> use(mtxConnectionUse);
    auto db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen()) throw ErrorInfoException(closedText);
    return db->selectStm(statement);
}

JV_DatabaseCommon::UserRow JV_DatabaseCommon::lookUpUser(std::string& user) {
    lowerCase(user);
    SelectStatement s;
    s.setTable(kUserTable);
    s.addColumn("NUserID");
    s.addColumn("SUser");
    s.addColumn("SPassword");
    s.getWhere().setWhereClause("lower(SUser)=?");
    s.getWhere().addValue(user);
    s.setOrderBy("NUserID");
    const ResultSet r = select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_user)");
    UserRow row;
    if (r.empty()) return row;
    row.bFound = true;
    row.id = r.getInt(0, "NUserID");
    // No password value: nobody can log in as this user.
    if (!r.isNull(0, "SPassword")) row.strStored = r.getText(0, "SPassword");
    return row;
}

void JV_DatabaseCommon::getUserPassword(std::string& user, std::string& stored) {
    try {
        stored = lookUpUser(user).strStored;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::getUserPassword() failed");
    }
}

std::string JV_DatabaseCommon::hashPassword(const std::string& plain) const { return passwords.hash(plain); }

bool JV_DatabaseCommon::checkToken(std::string& token) {
    try {
        if (token.empty()) return false;
        return tokens.contains(parseToken(token));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::checkToken() failed");
    }
}

void JV_DatabaseCommon::logout(type_pClientRequestResponse& request) {
    try {
        if (!request) throw ErrorInfoException("Request not available");
        const std::string& token = request->getRequestToken();
        if (!token.empty()) tokens.withdraw(parseToken(token));
        request->startResponse();
        request->sendResponse("");
        request->finishResponse();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::logout() failed");
    }
}

void JV_DatabaseCommon::withdrawClientToken(const std::string& token) {
    try {
        if (!token.empty()) tokens.withdraw(parseToken(token));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::withdrawClientToken() failed");
    }
}

std::size_t JV_DatabaseCommon::withdrawUserTokens(SQLInt userId) { return tokens.withdrawUser(userId); }

// "USER" and "PASS" of a JSON object; a member of another type refuses the login.
bool JV_DatabaseCommon::bReadCredentials(const std::string& body, Credentials& credentials) {
    Json::Value root;
    if (body.empty() || !JSON::parse(body, root) || !root.isObject()) return false;
    const Json::Value& user = root["USER"];
    const Json::Value& pass = root["PASS"];
    if (!user.isString() || !pass.isString()) return false;
    credentials.strUser = user.asString();
    credentials.strPass = pass.asString();
    return !credentials.strUser.empty() && !credentials.strPass.empty();
}

// The account named by `given` when the password matches; not found otherwise.
JV_DatabaseCommon::UserRow JV_DatabaseCommon::checkPassword(Credentials& given,
                                                           std::unique_lock<std::mutex>& migration) {
    UserRow row = lookUpUser(given.strUser);
    // Logins of a row of the older form take turns: the first replaces it,
    // the others read the replacement, since the rights are found by the
    // stored text.
    if (row.bFound && PasswordHash::needsRehash(row.strStored)) {
        migration.lock();
        row = lookUpUser(given.strUser);
    }
    // An unknown name costs as much as a wrong password.
    if (!passwords.verify(given.strPass, row.strStored)) row.bFound = false;
    return row;
}

bool JV_DatabaseCommon::login(type_pClientRequestResponse& request, std::string& token, int& level,
                              std::string& answer) {
    SQLInt issued = 0;
    try {
        token.clear();
        answer.clear();
        level = 20;
        if (!request) throw ErrorInfoException("Request not available");
        Credentials given;
        if (!bReadCredentials(request->getBody(), given)) return false;
        std::unique_lock<std::mutex> migration(mtxMigration, std::defer_lock);
        const UserRow row = checkPassword(given, migration);
        if (!row.bFound) return false;

        std::string& name = given.strUser;  // lower-cased by the look-up
        std::string stored = row.strStored;
        std::string rightsUserId;  // the same as row.id, which also a user without rights has
        const std::string rights = generateRights(name, stored, rightsUserId);
        int groupLevel = 20;
        const std::string roles = generateRoles(name, stored, groupLevel);
        if (rights.empty() && roles.empty()) return false;

        const std::uint64_t millis = comTime.u64GetActTimeMillis();
        issued = issueToken(row, name, millis);
        if (issued == 0) return false;
        token = std::to_string(issued);
        answer = buildAnswer(row.id, name, issued, rights, roles);
        level = groupLevel;
        recordLogin(row, given.strPass, millis);
        publishLastLogin(row.id, millis);
        return true;
    } catch (std::exception& e) {
        // A login that reports an error leaves no live token behind.
        if (issued != 0) tokens.withdraw(issued);
        token.clear();
        answer.clear();
        level = 20;
        VEX_THROW_LOG(e, "JV_DatabaseCommon::login() failed");
    }
}

// Under the user lock: a deletion or a new password of the user either
// comes after the token and withdraws it, or came before and is seen here
// (0, no token).
SQLInt JV_DatabaseCommon::issueToken(const UserRow& row, std::string& name, std::uint64_t millis) {
    boost::lock_guard<boost::mutex> lock(mtxUser);
    const UserRow now = lookUpUser(name);
    if (!now.bFound || now.id != row.id || now.strStored != row.strStored) return 0;
    return tokens.issue(row.id, millis);
}

std::string JV_DatabaseCommon::buildAnswer(SQLInt userId, const std::string& user, SQLInt token,
                                           const std::string& rights, const std::string& roles) const {
    std::string text = "{\"CLNT\":{\"US\":{\"ID\":" + std::to_string(userId) + ",\"NAME\":" + quoted(user) +
                       "},\"TOKN\":" + std::to_string(token);
    if (!rights.empty()) text += "," + rights;
    if (!roles.empty()) text += "," + roles;
    return text + "}}";
}

// The time of the login and, for a password of the older form, its hash,
// both bound to the user's id.
void JV_DatabaseCommon::recordLogin(const UserRow& row, const std::string& pass, std::uint64_t millis) {
    Database::UpdateStatement up;
    up.setTable(kUserTable);
    up.addColumn("DTLastLogin", static_cast<double>(millis));
    if (PasswordHash::needsRehash(row.strStored)) up.addColumn("SPassword", passwords.hash(pass));
    up.getWhere().setWhereClause("NUserID=?");
    up.getWhere().addValue(row.id);
    std::shared_lock<std::shared_mutex> use(mtxConnectionUse);
    auto db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen()) {
        throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (execute update zq_tbl_user)");
    }
    db->updateStm(up);
}

Json::Value JV_DatabaseCommon::copyUserList() const {
    if (ptMasterJSON == nullptr) return Json::Value();
    std::lock_guard<std::mutex> lock(ptMasterJSON->getMutex());
    return static_cast<const JSON::JSONObject*>(ptMasterJSON)->getRootValue()["USMG"]["USLI"];
}

void JV_DatabaseCommon::publishLastLogin(SQLInt userId, std::uint64_t millis) {
    const Json::Value list = copyUserList();
    boost::lock_guard<boost::mutex> lock(mtxUser);
    Json::ArrayIndex index = 0;
    bool found = false;
    if (list.isArray()) {
        for (; index < list.size(); ++index) {
            const Json::Value& id = list[index].isObject() ? list[index]["ID"] : Json::Value::nullSingleton();
            if (id.isInt64() && id.asInt64() == userId) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        vLog("Send Udpate LastLogin: no entry of user " + std::to_string(userId) + " in $.USMG.USLI", 1);
        return;
    }
    auto telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = 2;
    telegram->sdwDestination = Telegram::kDestMaster | Telegram::kDestClients;
    telegram->addInstructiontoTelegram(InstSet, "$.USMG.USLI[" + std::to_string(index) + "].LAST.DU",
                                       std::to_string(millis), 0);
    telegram->dump(1, "Send Udpate LastLogin", DumpAll);
    vRaiseTelegram(std::move(telegram));
}

std::string JV_DatabaseCommon::generateRights(std::string& user, std::string& encrypted, std::string& userId) {
    const ResultSet rights =
        select(byUserAndPassword("zq_V_USER_UserRight", {"NUserID", "NGroupID", "SGroup", "NRightID", "SKey", "SValue"},
                                 user, encrypted),
               "(THIS IS NO ERROR) isConnectionOpen not open (select zq_v_user_userrights)");
    if (rights.empty()) return "";
    userId = std::to_string(rights.getInt(0, "NUserID"));
    SelectStatement s;
    s.setTable("zq_tbl_Setting_DATA");
    s.addColumn("SKey");
    s.addColumn("SValue");
    s.getWhere().setWhereClause("SKey=? or SKey=?");
    s.getWhere().addValue(std::string("DACT"));
    s.getWhere().addValue(std::string("MEAS"));
    const ResultSet settings = select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_settings)");
    std::string text = "\"RIGT\":{";
    rightsEntries(settings, text);
    rightsEntries(rights, text);
    if (text.back() == ',') text.pop_back();
    return text + "}";
}

std::string JV_DatabaseCommon::generateRoles(std::string& user, std::string& encrypted, int& level) {
    try {
        const ResultSet r =
            select(byUserAndPassword("zq_v_USER_UserGroup", {"NGroupID", "SGroup", "NLangID", "NGroupLevel"}, user,
                                     encrypted),
                   "(THIS IS NO ERROR) isConnectionOpen not open (select zq_v_user_usergroup)");
        if (r.empty()) return "";
        const std::string text = "\"ROLE\":{\"ID\":" + std::to_string(r.getInt(0, "NLangID")) +
                                 ",\"T\":" + quoted(r.getText(0, "SGroup")) + "}";
        level = static_cast<int>(r.getInt(0, "NGroupLevel"));
        return text;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::generateRoles() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
