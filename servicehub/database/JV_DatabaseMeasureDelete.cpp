#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <boost/thread/lock_guard.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>

namespace TALVERON {
namespace HighLevelCommunication {

using Database::SQLInt;

namespace {

const char* const kListPath = "$.MEM.MTAB";
const char* const kRepairPath = "TABLE";
constexpr int kDestClients = 2;
constexpr std::uint32_t kAutHighestBit = 0x80000000u;

void vLog(const std::string& text, int severity) { Logger::Instance().Log(text, severity); }

// A decimal id without sign or blanks, within 64 bits; false otherwise.
bool bParseId(const std::string& token, SQLInt& id) {
    if (token.empty() || token.size() > 19) return false;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    id = value;
    return true;
}

// The ids of a text "3,5,8"; empty pieces ("4,,6", a trailing ",") name
// nothing. Raises on any other piece, before anything is deleted.
std::set<SQLInt> namedIds(const std::string& text) {
    std::set<SQLInt> ids;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(',', from);
        if (to == std::string::npos) to = text.size();
        const std::string token = text.substr(from, to - from);
        SQLInt id = 0;
        if (!token.empty()) {
            if (!bParseId(token, id)) throw ErrorInfoException("Not a measure id: \"" + token + "\"");
            ids.insert(id);
        }
        from = to + 1;
    }
    return ids;
}

// "ID" of the DEL of the list, else of the repair path's "TABLE".
std::string strIdText(const Telegram& request) {
    const Json::Value listed = request.getInstructionValue(InstDel, kListPath)["ID"];
    const bool listedEmpty = listed.isNull() || (listed.isString() && listed.asString().empty());
    const Json::Value ids = listedEmpty ? request.getInstructionValue(InstDel, kRepairPath)["ID"] : listed;
    if (ids.isNull()) return std::string();
    if (!ids.isString()) throw ErrorInfoException("Measure ids are not a text");
    return ids.asString();
}

// A 32-bit word that may arrive as signed, unsigned or decimal text.
std::int32_t i32Word(const Json::Value& value) {
    std::int64_t word = 0;
    if (value.isInt64()) {
        word = value.asInt64();
    } else if (value.isUInt64()) {
        word = static_cast<std::int64_t>(value.asUInt64());
    } else if (value.isString()) {
        const std::string text = value.asString();
        char* end = nullptr;
        errno = 0;
        word = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE) throw ErrorInfoException("AUT is not a number");
    } else if (!value.isNull()) {
        throw ErrorInfoException("AUT is not a number");
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
}

}  // namespace

// ---- request

void JV_DatabaseMeasure::deleteStoredMeasure(type_pClientRequestResponse& request, Telegram& telegram) {
    try {
        if (request) request->startResponse();
        const eDeleteStart started = eStartDeleteThread(telegram.getRepresentation());
        if (request && started == eDeleteRunning) {
            request->sendResponse(
                request->getResponseMessage(946, 946, "Deleting is running", MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
        }
        if (request) request->finishResponse();
    } catch (std::exception& e) {
        if (request) request->finishResponse();
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::deleteStoredMeasure() failed");
    }
}

// The state is set to running here, under the lock, so a second request
// finds it; the thread sets it to ended as its very last step, so an ended
// thread is joined at once. A thread that cannot start raises; one that has
// already ended by now has done its work (no start time-out is reported).
JV_DatabaseMeasure::eDeleteStart JV_DatabaseMeasure::eStartDeleteThread(const std::string& telegramText) {
    boost::lock_guard<boost::mutex> lock(mtxDeleteThread);
    if (i32DeleteThreadState.load() == eStateRunning) return eDeleteRunning;
    if (ptDeleteThread != nullptr) {
        if (ptDeleteThread->joinable()) ptDeleteThread->join();
        delete ptDeleteThread;
        ptDeleteThread = nullptr;
    }
    i32DeleteThreadState = eStateRunning;
    try {
        ptDeleteThread = new boost::thread([this, telegramText] { handleDeleteThread(telegramText); });
    } catch (...) {
        i32DeleteThreadState = eStateStopped;
        throw;
    }
    return eDeleteStarted;
}

// ---- thread

void JV_DatabaseMeasure::handleDeleteThread(std::string telegramText) {
    vLog("DatabaseDeleteMeasure starts " + strThreadIdentity(), 2);
    bDatabaseOpenNeeded = true;
    std::int32_t autAtStart = 0;
    bool autLocked = false;
    try {
        autAtStart = i32ReadAut();
        vSendAut(static_cast<std::int32_t>(static_cast<std::uint32_t>(autAtStart) & kAutHighestBit));
        autLocked = true;
        vDeleteRequested(telegramText);
    } catch (boost::thread_interrupted&) {
        vLog("DatabaseDeleteMeasure interrupted", 2);
        vDeleteFailed();
    } catch (std::exception& e) {
        ExceptionLog logged(e, "JV_DatebaseMeasure::handleDeleteThread()", __FILE__, __LINE__);
        vDeleteFailed();
    } catch (...) {
        vLog("Unhandled Exception", 4);
        ExceptionLog logged("JV_DatebaseMeasure::handleDeleteThread()", __FILE__, __LINE__);
        vDeleteFailed();
    }
    bDatabaseOpenNeeded = false;
    if (autLocked) {
        try {
            vSendAut(static_cast<std::int32_t>(static_cast<std::uint32_t>(autAtStart) |
                                               static_cast<std::uint32_t>(i32ReadAut())));
        } catch (std::exception& e) {
            ExceptionLog logged(e, "JV_DatebaseMeasure::handleDeleteThread() AUT not restored", __FILE__, __LINE__);
        }
    }
    vLog("DatabaseDeleteMeasure ends " + strThreadIdentity(), 2);
    i32DeleteThreadState = eStateStopped;
}

// Every id is checked before anything is deleted: a request with one bad id
// deletes nothing.
void JV_DatabaseMeasure::vDeleteRequested(const std::string& telegramText) {
    Telegram request;
    std::string text = telegramText;
    if (!request.setRepresentation(text)) throw ErrorInfoException("Delete request is no JSON");
    const std::set<SQLInt> named = namedIds(strIdText(request));
    if (!bResetToMaster(named)) {
        const std::vector<SQLInt> runs = finishedRunsNamed(named);
        vSendRecordMessage(946, "Measure deleting", MsgTypInfo, MsgIconNone, MsgSevDebug, kDestClients);
        for (SQLInt id : runs) vDeleteRun(id);
    }
    vCheckCycleNow();
    checkStatus();
    sendRingBuffer();
    vSendRecordMessage(947, "Measures deleted", MsgTypDialog, MsgIconNone, MsgSevDebug, kDestClients);
}

// Stored runs by id; true where the run has no end yet (it records).
std::map<SQLInt, bool> JV_DatabaseMeasure::storedRunsByRecording() {
    auto db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen()) {
        throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (select MeasureNumbers)");
    }
    const Database::ResultSet rows =
        db->executeQuery("SELECT NCollectionID, DTEnd FROM " + std::string(kCollectionTable));
    std::map<SQLInt, bool> runs;
    for (std::size_t i = 0; i < rows.size(); ++i) runs[rows.getInt(i, "NCollectionID")] = rows.isNull(i, "DTEnd");
    return runs;
}

std::vector<SQLInt> JV_DatabaseMeasure::finishedRunsNamed(const std::set<SQLInt>& named) {
    const std::map<SQLInt, bool> runs = storedRunsByRecording();
    if (named.empty()) throw ErrorInfoException("No measure id named");
    for (SQLInt id : named) {
        const auto run = runs.find(id);
        if (run == runs.end()) throw ErrorInfoException("No stored measure " + std::to_string(id));
        if (run->second) throw ErrorInfoException("Measure " + std::to_string(id) + " is recording");
    }
    return std::vector<SQLInt>(named.begin(), named.end());
}

// The named ids are exactly the stored runs and none of them records.
bool JV_DatabaseMeasure::bNamesEveryRun(const std::set<SQLInt>& named) {
    const std::map<SQLInt, bool> runs = storedRunsByRecording();
    if (runs.size() != named.size() || i32MeasureState.load() == eStateRunning) return false;
    for (const auto& run : runs) {
        if (run.second || named.count(run.first) == 0) return false;
    }
    return true;
}

// Checked again under mtxOpenClose, which keeps every other open and close
// out until the new file is open. The read jobs end first: their threads
// may wait for that lock.
bool JV_DatabaseMeasure::bResetToMaster(const std::set<SQLInt>& named) {
    open();
    if (!bNamesEveryRun(named)) return false;
    vEndReadRequests();
    boost::lock_guard<boost::recursive_mutex> lock(mtxOpenClose);
    open();
    if (!bNamesEveryRun(named)) return false;
    vCloseConnection();
    try {
        moveDatabase(strMasterFile, strDatabaseFile, false);
    } catch (std::exception&) {
        open();  // the file is as it was
        throw;
    }
    open();
    return true;
}

// Catalogue first, the list published, then the value table (batches with
// interruption points; a table left by an interruption is an orphan the
// next open drops).
void JV_DatabaseMeasure::vDeleteRun(SQLInt measureId) {
    SQLInt element = 0;
    SQLInt server = 0;
    getElementIDbyMeasureID(measureId, element);
    getParentElementID(element, server);
    deleteMeasureProperties(element);
    deleteMeasureName(element);
    deleteServerName(server);
    sendAllMeasures();
    deleteMeasureValueTable(element);
}

void JV_DatabaseMeasure::vDeleteFailed() {
    try {
        vSendRecordMessage(1044, "Measures not deleted", MsgTypDialog, MsgIconWarning, MsgSevWarning, kDestClients);
    } catch (std::exception& e) {
        ExceptionLog logged(e, "JV_DatebaseMeasure::handleDeleteThread() message failed", __FILE__, __LINE__);
    }
}

std::int32_t JV_DatabaseMeasure::i32ReadAut() {
    if (ptMasterJSON == nullptr) throw ErrorInfoException("Initial Config Info not available");
    std::lock_guard<std::mutex> lock(ptMasterJSON->getMutex());
    const Json::Value& root = static_cast<const JSON::JSONObject*>(ptMasterJSON)->getRootValue();
    return i32Word(root["SERV"]["FCT"]["STST"]["INP"]["AUT"]);
}

void JV_DatabaseMeasure::vSendAut(std::int32_t aut) { vSendValue("$.SERV.FCT.STST.INP.AUT", std::to_string(aut)); }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
