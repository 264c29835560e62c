// The user database's administration of users (POST /user) and the
// publication of the user and role lists.

#include "JV_DatabaseCommon.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "Logger.h"

#include <boost/thread/lock_guard.hpp>

#include <cctype>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

using Database::ResultSet;
using Database::SelectStatement;
using Database::SQLInt;

namespace {

const char* const kUserList = "$.USMG.USLI";
const SQLInt kNewUser = -1;

constexpr int kNameTaken = 942;
constexpr int kAccessDenied = 1037;
constexpr int kLastAdministrator = 1045;

void vLog(const std::string& text, int severity) { Logger::Instance().Log(text, severity); }

std::string quoted(const std::string& text) { return JSON::toText(Json::Value(text)); }

// Null is the empty text, a number or boolean its text; arrays and objects are refused.
std::string textOf(const Json::Value& value, const char* key) {
    if (value.isNull()) return "";
    if (value.isArray() || value.isObject()) throw std::invalid_argument(std::string(key) + " is no text");
    return value.asString();
}

SQLInt integerOf(const Json::Value& value, const char* key) {
    if (!value.isInt64()) throw std::invalid_argument(std::string(key) + " is no integer");
    return value.asInt64();
}

// An optional sign and decimal digits, nothing else, within 64 bits.
bool bReadInteger(const std::string& text, SQLInt& value) {
    const std::size_t digitsAt = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (digitsAt == text.size()) return false;
    for (std::size_t i = digitsAt; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    try {
        value = std::stoll(text);
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A run of commas is one separator; "" gives one empty element.
std::vector<std::string> splitIds(const std::string& text) {
    std::vector<std::string> elements(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ',') {
            elements.back() += text[i];
        } else if (i == 0 || text[i - 1] != ',') {
            elements.emplace_back();
        }
    }
    return elements;
}

std::string lowerCased(std::string text) {
    const std::locale locale;
    for (char& c : text) c = std::tolower(c, locale);
    return text;
}

// The list telegram's words and its first entry, which empties the list.
type_pTelegram listTelegram(const char* path) {
    auto telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = 2;
    telegram->sdwDestination = Telegram::kDestMaster | Telegram::kDestClients;
    telegram->addInstructiontoTelegram(InstDel, path, "", 0);
    return telegram;
}

std::string lastLoginText(const ResultSet& rows, std::size_t i) {
    if (rows.isNull(i, "DTLastLogin")) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", 17, rows.getReal(i, "DTLastLogin"));
    return text;
}

// A hint stored as NULL is listed as the empty text.
std::string userEntry(const ResultSet& rows, std::size_t i) {
    const std::string hint = rows.isNull(i, "SHint") ? "" : rows.getText(i, "SHint");
    return "{\"NAME\":" + quoted(rows.getText(i, "SUser")) + ",\"ID\":" + std::to_string(rows.getInt(i, "NUserID")) +
           ",\"USRO\":{\"ID\":" + std::to_string(rows.getInt(i, "NGroupID")) + "},\"HINT\":" + quoted(hint) +
           ",\"LAST\":{\"DU\":" + lastLoginText(rows, i) + "}}";
}

std::string roleEntry(const ResultSet& rows, std::size_t i) {
    return "{\"ID\":" + std::to_string(rows.getInt(i, "NGroupID")) + ",\"DESC\":{\"ID\":" +
           std::to_string(rows.getInt(i, "NLangID")) + ",\"T\":" + quoted(rows.getText(i, "SGroup")) + "}}";
}

void vAnswerMessage(ClientRequestResponse& request, int number, const std::string& text) {
    if (!request.isStarted()) request.startResponse();
    request.sendResponse(request.getResponseMessage(number, number, text, MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
    request.finishResponse();
}

// Empty, or the refusal of a change of the last administrator.
void vFinishAnswer(ClientRequestResponse& request, int refusal) {
    if (refusal == kLastAdministrator) return vAnswerMessage(request, refusal, "Last Administrator");
    request.sendResponse("");
    request.finishResponse();
}

}  // namespace

struct JV_DatabaseCommon::UserChange {
    SQLInt id = kNewUser;
    std::string strName;  // lower-cased
    bool bPassword = false;
    std::string strStored;  // the new password's stored form
    std::string strHint;
    SQLInt role = 0;
};

void JV_DatabaseCommon::user(type_pClientRequestResponse& request) {
    try {
        if (!request) throw ErrorInfoException("Request not available");
        request->dump(0, "JV_DatabaseCommon Request Received");
        if (!bRequesterIsAdministrator(*request)) {
            vLog("JV_DatabaseCommon: POST /user refused, no administration right", 3);
            return vAnswerMessage(*request, kAccessDenied, "Access denied");
        }
        Telegram body;
        std::string text = request->getBody();
        body.setRepresentation(text);  // a body that is no JSON holds no entry
        const bool edit = body.getInstructionValueRef(InstSet, kUserList) != nullptr;
        const bool remove = body.getInstructionValueRef(InstDel, kUserList) != nullptr;
        if (edit) addEditUser(request, body);
        if (remove) deleteUser(request, body);
        if (!edit && !remove) vAnswerMessage(*request, 0, "Invalid Instruction User");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::user() failed");
    }
}

// The token must be live and its user an administrator now: a right taken
// away since the login counts.
bool JV_DatabaseCommon::bRequesterIsAdministrator(const ClientRequestResponse& request) {
    SQLInt token = 0;
    if (!bReadInteger(request.getRequestToken(), token)) return false;
    for (const LoginTokens::Token& t : tokens.snapshot()) {
        if (t.value == token) return administrators().count(t.userId) > 0;
    }
    return false;
}

void JV_DatabaseCommon::addEditUser(type_pClientRequestResponse& request, Telegram& body) {
    int refusal = 0;
    try {
        request->startResponse();
        const Json::Value val = body.getInstructionValue(InstSet, kUserList);
        if (val.isObject() && !val["ID"].isNull()) {
            UserChange change;
            change.id = integerOf(val["ID"], "ID");
            change.strName = lowerCased(textOf(val["NAME"], "NAME"));
            change.bPassword = !val["PW"].isNull();
            if (change.bPassword) change.strStored = passwords.hash(textOf(val["PW"], "PW"));
            change.strHint = textOf(val["HINT"], "HINT");
            const Json::Value& role = val["USRO"];
            if (!role.isNull() && !role.isObject()) throw std::invalid_argument("USRO is no object");
            change.role = role.isNull() || role["ID"].isNull() ? 0 : integerOf(role["ID"], "USRO.ID");
            boost::lock_guard<boost::mutex> lock(mtxUser);
            if (bApplyUserChange(change, refusal)) sendAllUsers();
        }
    } catch (std::exception& e) {
        request->finishResponse();
        VEX_THROW_LOG(e, "JV_DatabaseCommon::addEditUser() failed");
    }
    vFinishAnswer(*request, refusal);
}

// Under mtxUser.
bool JV_DatabaseCommon::bApplyUserChange(const UserChange& change, int& refusal) {
    if (bNameTaken(change.strName, change.id)) {
        vRaiseTelegram(Telegram::generateMsgTelegram(8, Telegram::kDestClients, kNameTaken, kNameTaken,
                                                     "UserName exists", MsgTypDialog, MsgIconNone, MsgSevDebug, -1));
        return false;
    }
    if (change.id == kNewUser) {
        Database::InsertStatement ins;
        ins.setTable(kUserTable);
        ins.addColumn("SUser", change.strName);
        ins.addColumn("SPassword", change.bPassword ? boost::any(change.strStored) : boost::any());
        ins.addColumn("SHint", change.strHint);
        ins.addColumn("NRefGroupID", change.role);
        ins.addColumn("DTLastLogin", -1.0);
        write([&](Database::Database& db) { db.insertStm(ins); },
              "(THIS IS NO ERROR) isConnectionOpen not open (insert zq_tbl_user)");
        return true;
    }
    if (!bRoleHasAdministrationRight(change.role) && bLastAdministrator(change.id)) {
        refusal = kLastAdministrator;
        return false;
    }
    Database::UpdateStatement up;
    up.setTable(kUserTable);
    up.addColumn("SUser", change.strName);
    if (change.bPassword) up.addColumn("SPassword", change.strStored);
    up.addColumn("SHint", change.strHint);
    up.addColumn("NRefGroupID", change.role);
    up.getWhere().setWhereClause("NUserID=?");
    up.getWhere().addValue(change.id);
    write([&](Database::Database& db) { db.updateStm(up); },
          "(THIS IS NO ERROR) isConnectionOpen not open (update zq_tbl_user)");
    if (change.bPassword) tokens.withdrawUser(change.id);
    return true;
}

void JV_DatabaseCommon::deleteUser(type_pClientRequestResponse& request, Telegram& body) {
    int refusal = 0;
    try {
        request->startResponse();
        const Json::Value val = body.getInstructionValue(InstDel, kUserList);
        const std::vector<std::string> elements = splitIds(val.isObject() ? textOf(val["ID"], "ID") : "");
        boost::lock_guard<boost::mutex> lock(mtxUser);
        bool deleted = false;
        for (const std::string& element : elements) deleted = bDeleteOne(element, refusal) || deleted;
        if (deleted) sendAllUsers();
    } catch (std::exception& e) {
        request->finishResponse();
        VEX_THROW_LOG(e, "JV_DatabaseCommon::deleteUser() failed");
    }
    vFinishAnswer(*request, refusal);
}

// Under mtxUser. The id enters the statement only as a bound integer.
bool JV_DatabaseCommon::bDeleteOne(const std::string& element, int& refusal) {
    SQLInt id = 0;
    if (!bReadInteger(trimmed(element), id)) return false;
    try {
        if (bLastAdministrator(id)) {
            refusal = kLastAdministrator;
            return false;
        }
        Database::DeleteStatement del;
        del.setTable(kUserTable);
        del.getWhere().setWhereClause("NUserID=?");
        del.getWhere().addValue(id);
        write([&](Database::Database& db) { db.deleteStm(del); },
              "(THIS IS NO ERROR) isConnectionOpen not open (execute delete zq_tbl_user)");
    } catch (std::exception& e) {
        vLog(std::string("JV_DatabaseCommon::deleteUser(): user ") + std::to_string(id) + " not deleted: " + e.what(),
             3);
        return false;
    }
    tokens.withdrawUser(id);
    return true;
}

void JV_DatabaseCommon::sendAllUsers() {
    try {
        vLog("Send all Users", 2);
        type_pTelegram telegram = listTelegram("$.USMG.USLI[]");
        SelectStatement s;
        s.setTable("zq_v_USER_UserGroup");
        for (const char* c : {"NUserID", "SUser", "NGroupID", "SHint", "DTLastLogin"}) s.addColumn(c);
        const ResultSet rows = select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_v_user_usergroup)");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            telegram->addInstructiontoTelegram(InstSet, "$.USMG.USLI[]", userEntry(rows, i), 0);
        }
        telegram->dump(1, "Send all DatabaseUser", DumpAll);
        vRaiseTelegram(std::move(telegram));
        vLog("Send all Users done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::sendAllUsers() failed");
    }
}

void JV_DatabaseCommon::sendAllRoles() {
    try {
        vLog("Send all Roles", 2);
        type_pTelegram telegram = listTelegram("$.USMG.USRO[]");
        SelectStatement s;
        s.setTable("zq_tbl_USER_MD_Group");
        for (const char* c : {"NGroupID", "SGroup", "NLangID"}) s.addColumn(c);
        const ResultSet rows = select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_usergroup)");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            telegram->addInstructiontoTelegram(InstSet, "$.USMG.USRO[]", roleEntry(rows, i), 0);
        }
        telegram->dump(1, "Send all Roles", DumpAll);
        vRaiseTelegram(std::move(telegram));
        vLog("Send all Roles done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseCommon::sendAllRoles() failed");
    }
}

void JV_DatabaseCommon::write(const std::function<void(Database::Database&)>& statement, const char* closedText) {
    std::shared_lock<std::shared_mutex> use(mtxConnectionUse);
    auto db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen()) throw ErrorInfoException(closedText);
    statement(*db);
}

// The users whose role carries "USMG" with "AUT" true.
std::set<SQLInt> JV_DatabaseCommon::administrators() {
    SelectStatement s;
    s.setTable("zq_V_USER_UserRight");
    s.addColumn("NUserID");
    s.getWhere().setWhereClause("SKey=? and SValue=?");
    s.getWhere().addValue(std::string("USMG"));
    s.getWhere().addValue(std::string("true"));
    const ResultSet r = select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_v_user_userrights)");
    std::set<SQLInt> ids;
    for (std::size_t i = 0; i < r.size(); ++i) ids.insert(r.getInt(i, "NUserID"));
    return ids;
}

bool JV_DatabaseCommon::bRoleHasAdministrationRight(SQLInt role) {
    SelectStatement s;
    s.setTable("zq_tbl_USER_MD_Right");
    s.addColumn("NRightID");
    s.getWhere().setWhereClause("NRefGroupID=? and SKey=? and SValue=?");
    s.getWhere().addValue(role);
    s.getWhere().addValue(std::string("USMG"));
    s.getWhere().addValue(std::string("true"));
    return !select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_user_md_right)").empty();
}

bool JV_DatabaseCommon::bLastAdministrator(SQLInt userId) {
    const std::set<SQLInt> ids = administrators();
    return ids.size() == 1 && ids.count(userId) == 1;
}

bool JV_DatabaseCommon::bNameTaken(const std::string& name, SQLInt exceptId) {
    SelectStatement s;
    s.setTable(kUserTable);
    s.addColumn("NUserID");
    s.getWhere().setWhereClause("lower(SUser)=? and NUserID<>?");
    s.getWhere().addValue(name);
    s.getWhere().addValue(exceptId);
    return !select(s, "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_user)").empty();
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
