#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <boost/filesystem.hpp>
#include <boost/thread/lock_guard.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

const char* const kStartStopPath = "$.SERV.STAT.MEAS.DTB";
const char* const kStopTimePath = "$.SERV.STAT.MEAS.STOT";
const char* const kListPath = "$.MEM.MTAB[]";
const char* const kSelectionPath = "$.MEM.DSEL.INP.TAB[]";
constexpr int kInsertPollMillis = 20;
// Destination words: master JSON and clients; clients; clients and system
// log; the device side.
constexpr int kDestMasterAndClients = 3;
constexpr int kDestMessagesClients = 2;
constexpr int kDestMessagesLogged = 34;
constexpr int kDestDeviceSide = 16;

void vLog(const std::string& text, int severity) { Logger::Instance().Log(text, severity); }

std::string strUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string strLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "%.*g" with 17 digits: the shortest text that reads back as the same double.
std::string strExact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

std::string strFixed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// NULL reads as 0 so that one run without a time does not cost the whole list.
double dCell(const Database::ResultSet& rows, std::size_t row, const char* column) {
    const boost::any& cell = rows.get(row, column);
    if (cell.empty()) return 0.0;
    if (cell.type() == typeid(Database::SQLInt)) return static_cast<double>(boost::any_cast<Database::SQLInt>(cell));
    return rows.getReal(row, column);
}

Database::SQLInt i64Cell(const Database::ResultSet& rows, std::size_t row, const char* column) {
    const boost::any& cell = rows.get(row, column);
    if (cell.empty()) return 0;
    if (cell.type() == typeid(double)) return static_cast<Database::SQLInt>(boost::any_cast<double>(cell));
    return rows.getInt(row, column);
}

std::string strCell(const Database::ResultSet& rows, std::size_t row, const char* column) {
    return rows.isNull(row, column) ? std::string() : rows.getText(row, column);
}

// A channel value that counts: not null, not "" and not "-". A text must be a
// number as a whole.
bool bChannelValue(const Json::Value& value, double& number) {
    if (value.isNull()) return false;
    if (value.isNumeric()) {
        number = value.asDouble();
        return true;
    }
    if (!value.isString()) throw std::invalid_argument("channel value is neither text nor number");
    const std::string text = value.asString();
    if (text.empty() || text == "-") return false;
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw std::invalid_argument("channel value \"" + text + "\" is no number");
    return true;
}

template <typename Extremes>
void vWiden(Extremes& channel, const Json::Value& value) {
    double number = 0.0;
    if (!bChannelValue(value, number)) return;
    if (!channel.bValid) {
        channel.bValid = true;
        channel.dMin = channel.dMax = number;
    } else if (number < channel.dMin) {
        channel.dMin = number;
    } else if (number > channel.dMax) {
        channel.dMax = number;
    }
}

// Each step on its own: one that fails does not keep the others from running.
template <typename Step>
void vCleanupStep(const char* what, Step step) {
    try {
        step();
    } catch (std::exception& e) {
        ExceptionLog logged(e, what, __FILE__, __LINE__);
    }
}

}  // namespace

// ---- intake and classification

void JV_DatabaseMeasure::telegramReceived(Connection*, type_pTelegram& telegram) {
    try {
        telegram->dump(0, "JV_DatabaseMeasure Telegram Received", DumpWords);
        type_pTelegram copy = std::make_unique<Telegram>();
        copy->getRootValue() = static_cast<const Telegram&>(*telegram).getRootValue();
        copy->sdwFirstWord = telegram->sdwFirstWord;
        copy->sdwDestination = telegram->sdwDestination;
        if (insertQueue.enQueue(copy)) cvInsert.notify_one();  // a full queue leaves the copy here
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::telegramReceived() failed");
    }
}

bool JV_DatabaseMeasure::isMeasureTelegram(type_pTelegram& telegram) {
    try {
        const Json::Value& root = static_cast<const Telegram&>(*telegram).getRootValue();
        if (!root.isObject()) return false;
        const Json::Value& inst = root["INST"];
        if (!inst.isObject()) return false;
        const Json::Value& set = inst["SET"];
        return set.isObject() && !set["MEM"].isNull();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::isMeasureTelegram() failed");
    }
}

bool JV_DatabaseMeasure::isConfigTelegram(type_pTelegram& telegram) {
    try {
        const bool destination = !telegram->getInstructionValue(InstSet, "$.MEM.DSEL.VAL").isNull();
        const bool size = !telegram->getInstructionValue(InstSet, "$.MEM.SIZE.VAL").isNull();
        return destination || size;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::isConfigTelegram() failed");
    }
}

int JV_DatabaseMeasure::isStartStopTelegram(type_pTelegram& telegram) {
    try {
        const Json::Value value = telegram->getInstructionValue(InstSet, kStartStopPath);
        if (!value.isString()) return eNoStartStop;
        const std::string text = strUpper(value.asString());
        if (text == "STOP") return eStop;
        if (text == "START") return eStart;
        return eNoStartStop;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::isStartStopTelegram() failed");
    }
}

bool JV_DatabaseMeasure::isMeasureRunning() { return i32MeasureState.load() == eStateRunning; }

// ---- insert thread

void JV_DatabaseMeasure::handleMeasureThread() {
    vLog("DatabaseMeasure starts " + strThreadIdentity(), 2);
    i32InsertThreadState = eStateRunning;
    while (i32InsertThreadState == eStateRunning) {
        try {
            vDrainInsertQueue();
            boost::unique_lock<boost::mutex> lock(mtxInsert);
            cvInsert.wait_for(lock, boost::chrono::milliseconds(kInsertPollMillis));
        } catch (boost::thread_interrupted&) {
            i32InsertThreadState = eStateStopped;
        } catch (std::exception& e) {
            ExceptionLog logged(e, "JV_DatebaseMeasure::handleMeasureInsertThread()", __FILE__, __LINE__);
        } catch (...) {
            vLog("Unhandled Exception", 4);
            ExceptionLog logged("JV_DatebaseMeasure::handleMeasureInsertThread", __FILE__, __LINE__);
        }
    }
    vLog("DatabaseMeasure ends " + strThreadIdentity(), 2);
}

bool JV_DatabaseMeasure::bNextInsertTelegram(type_pTelegram& telegram) {
    boost::lock_guard<boost::mutex> lock(mtxHeldStartStop);
    if (!heldStartStop.empty()) {
        telegram = std::move(heldStartStop.front());
        heldStartStop.pop_front();
        return true;
    }
    return insertQueue.deQueue(telegram);
}

// One telegram's failure is logged and the next one is taken; only an
// interruption leaves.
void JV_DatabaseMeasure::vDrainInsertQueue() {
    for (;;) {
        boost::this_thread::interruption_point();
        type_pTelegram telegram;
        if (!bNextInsertTelegram(telegram)) return;
        try {
            vHandleInsertTelegram(telegram);
        } catch (boost::thread_interrupted&) {
            throw;
        } catch (std::exception& e) {
            ExceptionLog logged(e, "JV_DatebaseMeasure::handleMeasureInsertThread()", __FILE__, __LINE__);
        } catch (...) {
            vLog("Unhandled Exception", 4);
            ExceptionLog logged("JV_DatebaseMeasure::handleMeasureInsertThread", __FILE__, __LINE__);
        }
    }
}

void JV_DatabaseMeasure::vHandleInsertTelegram(type_pTelegram& telegram) {
    if (isMeasureTelegram(telegram)) {
        const std::int32_t state = i32MeasureState.load();
        if (i32InsertThreadState == eStateRunning && state != eStateIdle && state != eStateError &&
            i32DeleteThreadState != eStateRunning) {
            i64IdleTicks = 0;
            insertMeasureTelegram(telegram);
        }
        return;
    }
    if (isConfigTelegram(telegram)) {
        configDestTelegram(telegram);
        return;
    }
    i64IdleTicks = 0;
    switch (isStartStopTelegram(telegram)) {
        case eStop:
            i32MeasureState = eStateStopped;
            stopMeasureTelegram(telegram);
            break;
        case eStart:
            i32MeasureState = eStateIdle;
            startMeasureTelegram(telegram);
            break;
        default:
            break;
    }
}

// Everything waiting is dropped except the start and stop requests: a run
// that failed must still see the device's STOP, and a new START must not be
// lost. Also called on the USB watcher's thread.
void JV_DatabaseMeasure::vClearInsertQueue() {
    boost::lock_guard<boost::mutex> lock(mtxHeldStartStop);
    type_pTelegram telegram;
    while (insertQueue.deQueue(telegram)) {
        if (!isMeasureTelegram(telegram) && !isConfigTelegram(telegram) &&
            isStartStopTelegram(telegram) != eNoStartStop) {
            heldStartStop.push_back(std::move(telegram));
        }
        telegram.reset();
    }
}

// ---- start of a run

void JV_DatabaseMeasure::startMeasureTelegram(type_pTelegram& telegram) {
    try {
        vLog("Measure started.", 2);
        bDatabaseOpenNeeded = true;
        bDatabaseFull = false;
        open();
        vEndPendingRow();
        i64ServerElementID = -1;
        i64ServerPropertyID = -1;
        i64MeasureElementID = -1;
        i64CollectionID = -1;
        measureAddresses = Json::Value();
        vResetRateFigures();
        const Json::Value addresses = telegram->getInstructionValue(InstSet, kAddressPath);
        if (addresses.empty() || !bValidMeasureAddresses(addresses)) {
            vRefuseStart();
            return;
        }
        vStartRun(telegram);
    } catch (std::exception& e) {
        vUndoStart();
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::startMeasure() failed");
    }
}

void JV_DatabaseMeasure::vResetRateFigures() {
    boost::lock_guard<boost::mutex> lock(mtxCheckStatus);
    u64MeasureStartTime = comTime.u64GetActTimeMillis();
    i64MeasureStartFreeSize = i64FreeSize;
    for (double& estimate : adRemainingTimeRing) estimate = -1.0;
    dRemainingTimeAverage = -1.0;
}

void JV_DatabaseMeasure::vRefuseStart() {
    i32MeasureState = eStateError;
    vClearInsertQueue();
    vSendRecordMessage(1464, "Database stopped Measure on Start with Invalid Parameters", MsgTypDialog,
                        MsgIconWarning, MsgSevWarning, kDestMessagesLogged);
    sendMeasureStopTelegram();
    reOpen();
    bDatabaseOpenNeeded = false;
}

void JV_DatabaseMeasure::vStartRun(type_pTelegram& telegram) {
    if (u32ResetOnStart == 1) {
        close();
        moveDatabase(strMasterFile, strDatabaseFile, false);
        open();
    }
    vSendRecordMessage(944, "InitMeasureDatabase", MsgTypInfo, MsgIconNone, MsgSevDebug, kDestMessagesClients);
    checkMeasureDatabase(false);
    insertServerName(telegram);
    insertMeasureName(telegram);
    insertMeasureProperties(telegram);
    generateMeasureValueTable(telegram);
    i32MeasureState = eStateRunning;
    sendRingBuffer();
    vSendRecordMessage(945, "InitMeasureDatabase done", MsgTypInfo, MsgIconNone, MsgSevDebug, kDestMessagesClients);
}

void JV_DatabaseMeasure::vUndoStart() {
    i32MeasureState = eStateError;
    vCleanupStep("JV_DatabaseMeasure::startMeasure() clear failed", [this] { vClearInsertQueue(); });
    vCleanupStep("JV_DatabaseMeasure::startMeasure() message failed", [this] {
        vSendRecordMessage(996, "Database stopped Measure on Start", MsgTypDialog, MsgIconWarning, MsgSevDebug,
                            kDestMessagesLogged);
    });
    vCleanupStep("JV_DatabaseMeasure::startMeasure() stop failed", [this] { sendMeasureStopTelegram(); });
    vCleanupStep("JV_DatabaseMeasure::startMeasure() reOpen failed", [this] { reOpen(); });
    const Database::SQLInt measureElement = i64MeasureElementID;
    const Database::SQLInt serverElement = i64ServerElementID;
    if (measureElement >= 0) {
        vCleanupStep("JV_DatabaseMeasure::startMeasure() undo failed",
                     [&] { deleteMeasureValueTable(measureElement); });
        vCleanupStep("JV_DatabaseMeasure::startMeasure() undo failed",
                     [&] { deleteMeasureProperties(measureElement); });
        vCleanupStep("JV_DatabaseMeasure::startMeasure() undo failed", [&] { deleteMeasureName(measureElement); });
    }
    if (serverElement >= 0) {
        vCleanupStep("JV_DatabaseMeasure::startMeasure() undo failed", [&] { deleteServerName(serverElement); });
    }
    i64ServerElementID = -1;
    i64ServerPropertyID = -1;
    i64MeasureElementID = -1;
    i64CollectionID = -1;
    vEndPendingRow();
    bDatabaseOpenNeeded = false;
}

void JV_DatabaseMeasure::vSendRecordMessage(int number, const std::string& text, MsgTyp type, MsgIcon icon,
                                             MsgSev severity, int destination) {
    vRaiseTelegram(
        Telegram::generateMsgTelegram(2, destination, number, number, text, type, icon, severity, -1));
}

// ---- values

void JV_DatabaseMeasure::insertMeasureTelegram(type_pTelegram& telegram) {
    try {
        Json::Value& entries = telegram->getRootValue()["INST"]["SET"]["MEM"];
        if (!entries.isArray()) return;
        for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
            if (!entries[i].isNull()) insertMeasure(entries[i], eInsertEntry);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::insertMeasureTelegram() failed");
    }
}

void JV_DatabaseMeasure::insertMeasure(Json::Value& entry, eInsertInstruction instruction) {
    try {
        if (instruction == eInsertEntry && !bAddToPendingRow(entry)) return;
        if (bRowDue()) vWritePendingRow(instruction);
    } catch (std::exception& e) {
        vInsertFailed();
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::insertMeasure() failed");
    }
}

// False for an entry without a first time stamp, which is ignored.
bool JV_DatabaseMeasure::bAddToPendingRow(Json::Value& entry) {
    if (!measureAddresses.isArray() || measureAddresses.empty())
        throw ErrorInfoException("Invalid ADRs (insertMeasure)");
    if (!entry.isObject()) return false;
    const Json::Value& times = entry["DU"];
    if (!times.isArray() || times[0].isNull()) return false;
    if (i64RowCount == 0) {
        channelExtremes.assign(measureAddresses.size(), ChannelExtremes());
        dRowStart = dRowEnd = times[0].asDouble();
        strPendingRow.clear();
    }
    for (const Json::Value& t : times) {
        if (t.isNull()) continue;
        const double at = t.asDouble();
        if (at < dRowStart) {
            dRowStart = at;
        } else if (at > dRowEnd) {
            dRowEnd = at;
        }
    }
    for (Json::ArrayIndex k = 0; k < measureAddresses.size(); ++k) {
        const Json::Value& values = entry[measureAddresses[k].asString()];
        if (values.isArray()) {
            for (const Json::Value& v : values) vWiden(channelExtremes[k], v);
        } else {
            vWiden(channelExtremes[k], values);
        }
    }
    entry["SRC"] = 2;
    entry["ID"] = Json::Int64(i64CollectionID);
    strPendingRow += JSON::toText(entry, JSON::TextMode::FastWriter);
    strPendingRow += ',';
    ++i64RowCount;
    return true;
}

// While a run records within the write interval only a row near the engine's
// text limit is written early.
bool JV_DatabaseMeasure::bRowDue() {
    const bool writeActive = checkWriteActiveTimeout();
    if (writeActive && isMeasureRunning()) return strPendingRow.size() > kRowTextLimit;
    return !strPendingRow.empty();
}

void JV_DatabaseMeasure::vWritePendingRow(eInsertInstruction instruction) {
    Database::InsertStatement insert;
    insert.setTable(strValueTable(i64MeasureElementID));
    std::string text = strPendingRow;
    if (!text.empty() && text.back() == ',') text.pop_back();
    insert.addColumn("SValue", text);
    insert.addColumn("NNumMeasures", Database::SQLInt(i64RowCount));
    insert.addColumn("DTStart", dRowStart);
    insert.addColumn("DTEnd", dRowEnd);
    for (Json::ArrayIndex k = 0; k < measureAddresses.size(); ++k) {
        const std::string column = "S" + measureAddresses[k].asString();
        const bool valid = k < channelExtremes.size() && channelExtremes[k].bValid;
        insert.addColumn(column + "_MIN", valid ? boost::any(channelExtremes[k].dMin) : boost::any());
        insert.addColumn(column + "_MAX", valid ? boost::any(channelExtremes[k].dMax) : boost::any());
    }
    auto db = getDatabase();
    if (db != nullptr && db->isConnectionOpen() && i32DeleteThreadState != eStateRunning) {
        db->insertStm(insert);
    } else if (instruction == eInsertEntry) {
        throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (insert MeasureValues)");
    }
    setLastWriteTime();
    vClearPendingRow();
}

void JV_DatabaseMeasure::vClearPendingRow() {
    strPendingRow.clear();
    i64RowCount = 0;
    channelExtremes.clear();
}

// A row left from the run before goes into that run's table when it still
// can, else it is dropped; it never reaches the next run.
void JV_DatabaseMeasure::vEndPendingRow() {
    if (i64RowCount == 0) return;
    try {
        auto db = getDatabase();
        if (i64MeasureElementID >= 0 && db != nullptr && db->isConnectionOpen() &&
            i32DeleteThreadState != eStateRunning) {
            vWritePendingRow(eInsertFlush);
        }
    } catch (std::exception& e) {
        ExceptionLog logged(e, "JV_DatabaseMeasure::insertMeasure() pending row dropped", __FILE__, __LINE__);
    }
    vClearPendingRow();
}

void JV_DatabaseMeasure::vInsertFailed() {
    i32MeasureState = eStateError;
    vClearPendingRow();
    vCleanupStep("JV_DatabaseMeasure::insertMeasure() clear failed", [this] { vClearInsertQueue(); });
    vLog("Database stopped Measure on Insert", 4);
    vCleanupStep("JV_DatabaseMeasure::insertMeasure() message failed", [this] {
        vSendRecordMessage(1006, "Database stopped Measure on Insert", MsgTypDialog, MsgIconWarning, MsgSevDebug,
                            kDestMessagesLogged);
    });
    vCleanupStep("JV_DatabaseMeasure::insertMeasure() stop failed", [this] { sendMeasureStopTelegram(); });
    vCleanupStep("JV_DatabaseMeasure::insertMeasure() reOpen failed", [this] { reOpen(); });
}

// ---- end of a run

// The pending row is written before the size is taken, so the run's size
// counts its last row.
void JV_DatabaseMeasure::stopMeasureTelegram(type_pTelegram& telegram) {
    try {
        vLog("Measure stopped.", 2);
        const Json::Value stop = telegram->getInstructionValue(InstSet, kStopTimePath);
        const double stopTime = stop.isNull() ? 0.0 : stop.asDouble();
        auto db = getDatabase();
        if (db == nullptr || !db->isConnectionOpen())
            throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (update zq_tbl_measure_collection)");
        Json::Value none;
        insertMeasure(none, eInsertFlush);
        const std::int64_t pages = pageCount();
        const std::int64_t freePages = freePageList();
        const std::int64_t size = (pages - freePages) * pageSize() - i64StartSize;
        Database::UpdateStatement update;
        update.setTable(kCollectionTable);
        update.addColumn("DTEnd", stopTime);
        update.addColumn("NMeasureDatabaseSize", Database::SQLInt(size));
        update.getWhere().setWhereClause("NCollectionID=?");
        update.getWhere().addValue(Database::SQLInt(i64CollectionID));
        db = getDatabase();
        if (db == nullptr || !db->isConnectionOpen())
            throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (update zq_tbl_measure_collection)");
        db->updateStm(update);
        sendAllMeasures();
        sendRingBuffer();
        vCheckCycleNow();
        checkStatus();
        bDatabaseOpenNeeded = false;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::stopMeasure() failed");
    }
}

void JV_DatabaseMeasure::sendMeasureStopTelegram() {
    try {
        if (ptMasterJSON == nullptr) return;
        std::string state;
        {
            std::lock_guard<std::mutex> lock(ptMasterJSON->getMutex());
            const Json::Value& root = static_cast<const JSON::JSONObject*>(ptMasterJSON)->getRootValue();
            const Json::Value* node = &root;
            for (const char* key : {"SERV", "STAT", "MEAS", "VAL"}) {
                if (!node->isObject()) return;
                node = &(*node)[key];
            }
            if (node->isNull()) return;
            state = node->asString();
        }
        if (strLower(state) != "start") return;
        type_pTelegram request = std::make_unique<Telegram>();
        request->sdwFirstWord = 2;
        request->sdwDestination = kDestDeviceSide;
        request->addInstructiontoTelegram(InstSet, "$.SERV.FCT.STST.VAL", "1", 0);
        sigComTelegram(request);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendMeasureStopTelegram() failed");
    }
}

// ---- destination selection

void JV_DatabaseMeasure::sendMeasureDatabaseSel() {
    try {
        if (ptMasterJSON == nullptr) throw std::runtime_error("no master JSON");
        type_pTelegram selection = std::make_unique<Telegram>();
        selection->sdwFirstWord = 2;
        selection->sdwDestination = kDestMasterAndClients;
        selection->addInstructiontoTelegram(InstDel, kSelectionPath, "", 0);
        const Json::Value& list = destinations;
        const Json::ArrayIndex count = list.isArray() ? list.size() : 0;
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            const Json::Value& device = list[i]["DEV"];
            // The entries stay open after "T" as the front end has them.
            const std::string entry = "{\"ID\":" + std::to_string(device["ID"].asUInt()) + ",\"T\":\"" +
                                      device["T"].asString() + "\",";
            selection->addInstructiontoTelegram(InstSet, kSelectionPath, entry, 0);
        }
        const std::string maxIndex = std::to_string(static_cast<long long>(count) - 1);
        selection->addInstructiontoTelegram(InstDel, "$.MEM.DSEL.INP.MAX", maxIndex, 0);
        if (Json::Value* max = selection->getInstructionValueRef(InstDel, "$.MEM.DSEL.INP.MAX"))
            (*max)["VAL"] = maxIndex;
        std::uint32_t index = 0;
        Json::Value configuredSize;
        {
            std::lock_guard<std::mutex> lock(ptMasterJSON->getMutex());
            const Json::Value& root = static_cast<const JSON::JSONObject*>(ptMasterJSON)->getRootValue();
            const Json::Value& mem = root["INI"]["DTBS"]["MEM"];
            index = mem["DATABASE"]["DEST"]["IDX"].asUInt();
            const Json::Value& caps = mem["DEST"];
            if (caps.isArray() && index < caps.size()) configuredSize = caps[index]["MSIZ"];
        }
        u32ConfiguredDestIdx = index;
        selection->addInstructiontoTelegram(InstSet, "$.MEM.DSEL.VAL", std::to_string(index), 0);
        const double available = dAvailableUnits(index);
        double size = static_cast<double>(configuredSize.asInt64());
        if (configuredSize.asInt64() == -1) size = available;
        if (size < 0.0) size = 0.0;
        i64TotalSize = static_cast<std::int64_t>(size * static_cast<double>(kSizeUnit));
        selection->addInstructiontoTelegram(InstSet, "$.MEM.SIZE.VAL",
                                            std::to_string(static_cast<unsigned long long>(size)), 0);
        selection->addInstructiontoTelegram(InstSet, "$.MEM.CSEL.SIZE.VAL",
                                            std::to_string(static_cast<unsigned long long>(available)), 0);
        vRaiseTelegram(std::move(selection));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendMeasureDatabaseSel() failed");
    }
}

// Free space at DEMO + UNC of the destination, else at DEMO; 0 when neither exists.
double JV_DatabaseMeasure::dAvailableUnits(std::uint32_t index) {
    const Json::Value& list = destinations;
    const Json::Value& destination =
        list.isArray() && index < list.size() ? list[index] : Json::Value::nullSingleton();
    const std::string mount = destination["DEMO"].asString();
    std::string path = mount + destination["UNC"].asString();
    boost::system::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) path = mount;
    if (path.empty() || !fs::exists(path, ec)) return 0.0;
    const fs::space_info space = fs::space(path, ec);
    if (ec) return 0.0;
    return static_cast<double>(space.available) / static_cast<double>(kSizeUnit);
}

// ---- list of stored runs

void JV_DatabaseMeasure::sendAllMeasures() {
    try {
        vLog("Send all Measures", 2);
        boost::lock_guard<boost::mutex> lock(mtxMeasureList);
        type_pTelegram list = std::make_unique<Telegram>();
        list->sdwFirstWord = 2;
        list->sdwDestination = kDestMasterAndClients;
        list->addInstructiontoTelegram(InstDel, kListPath, "", 0);
        auto db = getDatabase();
        if (db == nullptr || !db->isConnectionOpen())
            throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_collection)");
        Database::SelectStatement select;
        select.setTable(kCollectionTable);
        select.addColumn("NCollectionID");
        select.getWhere().setWhereClause("DTEnd IS NOT NULL");
        const Database::ResultSet runs = db->selectStm(select);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            Database::SQLInt id = runs.getInt(i, "NCollectionID");
            sendMeasureProperties(id, list);
        }
        list->dump(1, "Send Database Send all Measure", DumpAll);
        vRaiseTelegram(std::move(list));
        vLog("Send all Measures done", 2);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendAllMeasures() failed");
    }
}

void JV_DatabaseMeasure::sendMeasureProperties(Database::SQLInt& measureId, type_pTelegram& telegram) {
    try {
        auto db = getDatabase();
        if (db == nullptr || !db->isConnectionOpen())
            throw ErrorInfoException(
                "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_collection 2)");
        Database::SelectStatement select;
        select.setTable(kCollectionTable);
        for (const char* column : {"SDescription", "DTStart", "DTEnd", "NMeasureDatabaseSize"})
            select.addColumn(column);
        select.getWhere().setWhereClause("DTEnd IS NOT NULL AND NCollectionID = ?");
        select.getWhere().addValue(measureId);
        const Database::ResultSet run = db->selectStm(select);
        if (run.empty()) return;
        const std::string description = strCell(run, 0, "SDescription");
        const double start = dCell(run, 0, "DTStart");
        const double end = dCell(run, 0, "DTEnd");
        double size = static_cast<double>(i64Cell(run, 0, "NMeasureDatabaseSize")) / static_cast<double>(kSizeUnit);
        if (size < 0.009) size = 0.01;

        // A run without a measure element (a damaged catalogue) is left out
        // rather than costing the whole list.
        const Database::SQLInt element = i64MeasureElementOf(measureId);
        if (element < 0) return;
        const std::string properties = strRunProperties(element);
        if (properties.empty()) return;

        // The description is quoted as JSON text so that any name keeps the entry an object.
        const std::string entry = "{\"ID\":" + std::to_string(measureId) + ",\"FILE\":" +
                                  JSON::toText(Json::Value(description)) + ",\"STAT\":" + strExact(start) +
                                  ",\"STOT\":" + strExact(end) + ",\"SIZE\": { \"VAL\": " + strFixed(size) +
                                  ",\"DIM\":{\"ID\":0,\"T\":\"Mb\"}}," + properties + "}";
        telegram->addInstructiontoTelegram(InstSet, kListPath, entry, 0);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendMeasureProperties() failed");
    }
}

Database::SQLInt JV_DatabaseMeasure::i64MeasureElementOf(Database::SQLInt measureId) {
    auto db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen())
        throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_element 2)");
    Database::SelectStatement select;
    select.setTable(kElementTable);
    select.addColumn("NElementID");
    select.getWhere().setWhereClause("NRefID=? AND NType=?");
    select.getWhere().addValue(measureId);
    select.getWhere().addValue(Database::SQLInt(2));
    const Database::ResultSet found = db->selectStm(select);
    return found.empty() ? -1 : found.getInt(0, "NElementID");
}

// "name":value pairs of the properties below a measure element; empty when
// it has none.
std::string JV_DatabaseMeasure::strRunProperties(Database::SQLInt element) {
    auto db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen())
        throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_element)");
    Database::SelectStatement children;
    children.setTable(kElementTable);
    children.addColumn("NRefID");
    children.getWhere().setWhereClause("NParentElementID=?");
    children.getWhere().addValue(element);
    const Database::ResultSet refs = db->selectStm(children);
    if (refs.empty()) return std::string();

    Database::SelectStatement values;
    values.setTable(kPropertyTable);
    values.addColumn("SPropertyName");
    values.addColumn("SValue");
    std::string placeholders;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        placeholders += i == 0 ? "?" : ",?";
        values.getWhere().addValue(refs.getInt(i, "NRefID"));
    }
    values.getWhere().setWhereClause("NPropertyID in (" + placeholders + ")");
    db = getDatabase();
    if (db == nullptr || !db->isConnectionOpen())
        throw ErrorInfoException("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_property)");
    const Database::ResultSet props = db->selectStm(values);
    std::string text;
    for (std::size_t i = 0; i < props.size(); ++i) {
        if (i > 0) text += ',';
        text += "\"" + strCell(props, i, "SPropertyName") + "\":" + strCell(props, i, "SValue");
    }
    return text;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
