#include "JV_Client.h"

#include "Connection.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonMember.h"
#include "JsonText.h"
#include "Logger.h"
#include "Singleton.h"

#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

// Answer to a POST /config whose body is no telegram.
constexpr int kInvalidBody = 1043;
// The list of stored runs; POST /measure reads and deletes its entries.
const char* const kMeasureListPath = "$.MEM.MTAB";

using JSON::member;

// Only a literal true in "CLNT"."RIGT"."USMG"."AUT" counts.
bool bHasAdministrationRight(const Json::Value& answer) {
    const Json::Value& aut = member(member(member(member(answer, "CLNT"), "RIGT"), "USMG"), "AUT");
    return aut.isBool() && aut.asBool();
}

// "REQID" as a batch id; -1 for anything but 1 to 18 digits.
long long llParseBatchId(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(text);
}

void vAnswerEmpty(ClientRequestResponse& request) {
    request.startResponse();
    request.sendResponse("");
    request.finishResponse();
}

}  // namespace

JV_Client::JV_Client(Connection* connection)
    : Client(connection),
      ptDatabase(Singleton<JV_Database>::getInstance()),
      ptExport(Singleton<JV_Export>::getInstance()) {}

// The thread calls the handlers: it ends before the members go.
JV_Client::~JV_Client() {
    try {
        stop();
    } catch (...) {
        ExceptionLog dropped("JV_Client::~JV_Client() failed", __FILE__, __LINE__);
    }
    Singleton<JV_Export>::releaseInstance();
    Singleton<JV_Database>::releaseInstance();
}

void JV_Client::handleRequest(type_pClientRequestResponse& request) {
    request->dump(1, "JV_Client request");
    const std::string& method = request->getMethod();
    const std::string& path = request->getPath();
    if (method == "GET" && path == "/data") return data(request);
    if (method != "POST") return vAnswerError(*request, 1041, "Unknown Request");
    if (path == "/login") return login(request);
    if (path == "/logout") return logout(request);
    if (path == "/config") return config(request);
    if (path == "/measure") return measure(request);
    if (path == "/export") return measureExport(request);
    if (path == "/user") return user(request);
    if (path == "/path") return vAnswerError(*request, 1040, "Not supported");
    vAnswerError(*request, 1041, "Unknown Request");
}

bool JV_Client::bServerReady() const {
    const JSON::JSONObject* master = ptConnection == nullptr ? nullptr : ptConnection->getMasterJSON();
    if (master == nullptr) return false;
    std::lock_guard<std::mutex> lock(master->getMutex());
    const Json::Value& rdy =
        member(member(member(member(master->getRootValue(), "SERV"), "STAT"), "RDY"), "VAL");
    return rdy.isBool() && rdy.asBool();
}

// A refused login ends the client (state 1003).
void JV_Client::vRefuseLogin(ClientRequestResponse& request, int number, const std::string& text) {
    iState = kStateError;
    vAnswerError(request, number, text);
    requestEnd();
}

void JV_Client::login(type_pClientRequestResponse& request) {
    if (!bServerReady()) return vRefuseLogin(*request, 1032, "Server not ready");
    if (!getToken().empty()) return vRefuseLogin(*request, 0, "Invalid Method");
    std::string token;
    int level = 20;
    std::string answer;
    if (!ptDatabase->login(request, token, level, answer)) {
        u64LoginFailedMillis = comTime.u64GetActTimeMillis();
        return vRefuseLogin(*request, 1033, "Invalid User/Password");
    }
    Json::Value parsed;
    JSON::parse(answer, parsed);
    bAdministrator = bHasAdministrationRight(parsed);
    iLevel = level;
    {
        std::lock_guard<std::mutex> lock(mtx);
        strToken = token;
    }
    request->startResponse();
    request->sendResponse(answer);
    request->finishResponse();
    const Json::Value& name = member(member(member(parsed, "CLNT"), "US"), "NAME");
    Logger::Instance().Log("JV_Client: login of user " + (name.isString() ? name.asString() : std::string("?")) +
                               ", level " + std::to_string(level) + (bAdministrator ? ", administrator" : ""),
                           2);
}

void JV_Client::logout(type_pClientRequestResponse& request) {
    ptDatabase->logout(request);
    requestEnd();
}

// The device side reads only the SET entries of the body; its results come
// back with destination master and clients, the words given here say the same.
void JV_Client::config(type_pClientRequestResponse& request) {
    Json::Value body;
    if (!JSON::parse(request->getBody(), body) || !body.isObject() || !body["INST"].isObject()) {
        Logger::Instance().Log("JV_Client: POST /config refused, the body is no telegram", 3);
        return vAnswerError(*request, kInvalidBody, "Invalid Request Body");
    }
    if (ptConnection == nullptr) throw ErrorInfoException("JV_Client::config: no connection");
    type_pTelegram telegram = std::make_unique<Telegram>();
    telegram->getRootValue() = std::move(body);
    telegram->sdwFirstWord = 0;
    telegram->sdwDestination = Telegram::kDestMaster | Telegram::kDestClients;
    telegram->sdwThirdWord = 0;
    telegram->sdwLevel = 20;
    ptConnection->send(telegram);
    vAnswerEmpty(*request);
}

// A read request ("ID" of the GET of "$.MEM.MTAB") makes this client wait for
// that run's values: the read filter changes and what is queued goes. The
// body itself is judged and answered by the measurement database.
void JV_Client::measure(type_pClientRequestResponse& request) {
    Telegram body;
    std::string text = request->getBody();
    body.setRepresentation(text);
    const Json::Value read = body.getInstructionValue(InstGet, kMeasureListPath);
    const Json::Value& id = member(read, "ID");
    if (id.isInt64()) {
        llReadMeasureId = id.asInt64();
        telegrams.clear();
    }
    ptDatabase->measure(request);
}

void JV_Client::measureExport(type_pClientRequestResponse& request) { ptExport->measureExport(request); }

void JV_Client::user(type_pClientRequestResponse& request) {
    if (!bAdministrator) return vAnswerError(*request, 1037, "Access denied");
    ptDatabase->user(request);
}

// GET /data: the held batch goes out again until a request names its id in
// "REQID"; then (or when none is held) the next batch takes up to
// kBatchSize telegrams. Every new batch has the next id; an empty one is
// not held.
void JV_Client::data(type_pClientRequestResponse& request) {
    if (llBatchId != 0 && llParseBatchId(request->getRequestId()) == llBatchId) {
        llBatchId = 0;
        strBatch.clear();
    }
    std::string text = llBatchId != 0 ? strBatch : strNextBatch();
    request->startResponse();
    request->sendResponse(std::move(text));
    request->finishResponse();
}

std::string JV_Client::strNextBatch() {
    const long long id = ++llLastBatchId;
    std::string text = "{\"ReqID\":" + std::to_string(id) + ",\"ReqContent\":[";
    std::size_t count = 0;
    type_pTelegram telegram;
    while (count < kBatchSize && telegrams.deQueue(telegram)) {
        if (!telegram) continue;
        if (count++ > 0) text += ",";
        text += telegram->getRepresentation();
        telegram.reset();
    }
    text += "]}";
    if (count > 0) {
        llBatchId = id;
        strBatch = text;
    }
    return text;
}

void JV_Client::vClientEnded() {
    try {
        const std::string token = getToken();
        if (!token.empty()) ptDatabase->withdrawClientToken(token);
    } catch (std::exception& e) {
        ExceptionLog logged(e, "JV_Client::vClientEnded() failed", __FILE__, __LINE__);
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
