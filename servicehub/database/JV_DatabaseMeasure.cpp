#include "JV_DatabaseMeasure.h"

#include "ClientList.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"
#include "MasterJSON.h"
#include "Singleton.h"
#include "USBStatus.h"

#include <boost/filesystem.hpp>
#include <boost/thread/lock_guard.hpp>

#include <cctype>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

constexpr int kUsbDestination = 2;
// Destination words of the messages: web clients and system log, or the
// system log alone.
constexpr int kToClientsAndLog = 34;
constexpr int kToLogOnly = 32;
const char* const kDefaultJournalMode = "DELETE";

void vLog(const std::string& text, int severity = 2) { Logger::Instance().Log(text, severity); }

// A JSON integer or the decimal text of one (optional sign).
bool bReadInteger(const Json::Value& value, long long& out) {
    if (value.isInt64()) {
        out = value.asInt64();
        return true;
    }
    if (!value.isString()) return false;
    const std::string text = value.asString();
    std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (digits == text.size() || text.size() - digits > 18) return false;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    out = std::stoll(text);
    return true;
}

// A path below a mount directory that never climbs above it.
bool bStaysBelow(const std::string& below) {
    int depth = 0;
    for (const fs::path& part : fs::path(below)) {
        const std::string name = part.string();
        if (name == "..") --depth;
        else if (name != "." && name != "/" && !name.empty()) ++depth;
        if (depth < 0) return false;
    }
    return true;
}

// Never grows the list.
const Json::Value& entryOf(const Json::Value& list, std::uint32_t index) {
    return list.isArray() && index < list.size() ? list[index] : Json::Value::nullSingleton();
}

bool bIsUsb(const Json::Value& destination) {
    const Json::Value& type = destination["DTYP"];
    return type.isInt() && type.asInt() == kUsbDestination;
}

}  // namespace

JV_DatabaseMeasure::JV_DatabaseMeasure()
    : ptClientList(Singleton<ClientList>::getInstance()),
      ptUSBStatus(Singleton<USBStatus>::getInstance()),
      insertQueue("SyncQueue") {
    strConnectionName = "DatabaseMeasure";
    bDatabaseOpenNeeded = false;
    usbConnection = ptUSBStatus->sigUSBStatus.connect([this](std::string path, int state) { usbStatus(path, state); });
}

JV_DatabaseMeasure::~JV_DatabaseMeasure() {
    try {
        // No watcher call may reach the parts torn down below.
        usbConnection.disconnect();
        {
            boost::lock_guard<boost::mutex> lock(mtxUsbStatus);
            bUsbDetached = true;
        }
        vStopInsertThread();
        vEndDeleteThread(true);
        Singleton<ClientList>::releaseInstance();
        Singleton<USBStatus>::releaseInstance();
        close();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_DatabaseMeasure::~JV_DatabaseMeasure() failed", __FILE__, __LINE__);
    }
}

void JV_DatabaseMeasure::vConfigError(const char* text) {
    strErrorText = text;
    throw ErrorInfoException(text);
}

std::string JV_DatabaseMeasure::strDestinationPath(std::uint32_t index, const std::string& file) const {
    const Json::Value& destination = entryOf(destinations, index);
    const std::string below = destination["UNC"].asString() + file;
    if (!bStaysBelow(below)) {
        throw ErrorInfoException("Databasefile outside its destination: " + destination["DEMO"].asString() + below);
    }
    return destination["DEMO"].asString() + below;
}

// WAL keeps its index in shared memory, which network file systems do not
// share; a destination can be one, so only rollback journals (and the
// unsafe modes, chosen on purpose) are taken.
void JV_DatabaseMeasure::vReadJournalMode(const Json::Value& mem) {
    const Json::Value& setting = mem["JOURNALMODE"];
    std::string mode = setting.isNull() ? kDefaultJournalMode : setting.asString();
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* allowed : {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "OFF"}) {
        if (mode == allowed) {
            strJournalMode = mode;
            return;
        }
    }
    vConfigError("Initial Journalmode not usable");
}

void JV_DatabaseMeasure::setMasterJSON(JSON::JSONObject* master) {
    try {
        JV_DatabaseBase::setMasterJSON(master);
        Json::Value mem;
        Json::Value webServerName;
        {
            std::lock_guard<std::mutex> lock(master->getMutex());
            const Json::Value& root = static_cast<const JSON::JSONObject*>(master)->getRootValue();
            destinations = root["MEM"]["DEST"];
            webServerName = root["INI"]["CONFIG"]["WEBSERVERNAME"];
            mem = root["INI"]["DTBS"]["MEM"];
        }
        if (destinations.isNull()) vConfigError("No Destination available");
        for (const Json::Value& destination : destinations) {
            if (bIsUsb(destination)) {
                ptUSBStatus->addUSBPath(destination["DEMO"].asString(), destination["DEPA"].asString());
            }
        }
        strWebServerName = webServerName.asString();
        if (strWebServerName.empty()) vConfigError("Initial Webservername not available");
        if (mem.isNull()) vConfigError("Initial Config Info not available");
        u32ResetOnStart = mem["RESETMEASUREDATABASEONSTARTMEASURE"].asUInt();
        u32MaxReadRows = mem["MAXREADDATABASETELEGRAMS"].asUInt();
        u32ConfiguredDestIdx = mem["DATABASE"]["DEST"]["IDX"].asUInt();
        strDatabaseFileName = mem["DATABASE"]["FILE"].asString();
        strDatabaseFile = strDestinationPath(u32ConfiguredDestIdx, strDatabaseFileName);
        if (strDatabaseFile.empty()) vConfigError("Initial Databasefile Info not available");
        strMasterFile = strDestinationPath(mem["MASTER"]["DEST"]["IDX"].asUInt(), mem["MASTER"]["FILE"].asString());
        if (strMasterFile.empty()) vConfigError("Initial Databasefile Info not available");
        strTempFile = strDestinationPath(mem["TEMP"]["DEST"]["IDX"].asUInt(), mem["TEMP"]["FILE"].asString());
        if (strTempFile.empty()) vConfigError("Temp Databasefile Info not available");
        vReadJournalMode(mem);
        sendMeasureDatabaseSel();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::setMasterJSON() failed");
    }
}

// At most two passes. Between them only a missing working file receives the
// master copy: a destination that failed for a moment keeps its runs.
void JV_DatabaseMeasure::open() {
    try {
        {
            boost::lock_guard<boost::recursive_mutex> lock(mtxOpenClose);
            if (isOpen()) return;
            std::exception_ptr failure;
            for (int pass = 0; pass < 2 && !isOpen(); ++pass) {
                if (pass == 1) vSeedMissingWorkingFile();
                try {
                    vOpenPass();
                } catch (std::exception&) {
                    failure = std::current_exception();
                    vCloseConnection();  // the caller may be a read or delete thread
                }
            }
            if (!isOpen()) {
                vSendMeasureMessage(999, "Database not open", 0, kToLogOnly);
                if (!failure) throw ErrorInfoException("Database closed again while opening");
                std::rethrow_exception(failure);
            }
        }
        vEndDeleteThread(false);  // it may be waiting for the lock
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::open() failed");
    }
}

// An index beyond the list names no destination: the pass starts at 0.
void JV_DatabaseMeasure::vOpenPass() {
    bDatabaseOpenNeeded = true;
    vLog("Open Database Measure");
    const std::uint32_t count = destinations.isArray() ? destinations.size() : 0;
    if (count == 0) throw ErrorInfoException("No Destination available");
    const std::uint32_t configured = u32ConfiguredDestIdx.load();
    std::uint32_t index = configured < count ? configured : 0;
    for (std::uint32_t tried = 1;; ++tried) {
        try {
            vOpenDestination(index);
            break;
        } catch (std::exception&) {
            if (tried >= count) throw;
            index = (index + 1) % count;
        }
    }
    u32ActiveDestIdx = index;
    if (index != configured) vSendMeasureMessage(1000, "Do not use the configured database", 0, kToClientsAndLog);
    vSendValue("$.MEM.CSEL.DEST", std::to_string(index));
    vLog("Open Database Measure done");
    vPublishOpened();
    vStartInsertThread();
}

void JV_DatabaseMeasure::vOpenDestination(std::uint32_t index) {
    const std::string path = strDestinationPath(index, strDatabaseFileName);
    boost::system::error_code ec;
    const fs::path file = fs::path(path).lexically_normal();
    const fs::path master = fs::path(strMasterFile).lexically_normal();
    if (file == master || fs::equivalent(file, master, ec)) {
        throw ErrorInfoException("Databasefile is the master copy: " + path);
    }
    if (index != u32ConfiguredDestIdx.load() && file.parent_path() == master.parent_path()) {
        throw ErrorInfoException("No fall-back into the folder of the master copy: " + path);
    }
    strDatabaseFile = path;
    strDestination = entryOf(destinations, index)["DEMO"].asString();
    JV_DatabaseBase::open();
}

// The destination tried last, as the second pass's repair, but only when
// its working file is missing.
void JV_DatabaseMeasure::vSeedMissingWorkingFile() {
    try {
        const fs::path folder = fs::path(strDatabaseFile).parent_path();
        if (fs::exists(strDatabaseFile) || (!folder.empty() && !fs::is_directory(folder))) return;
        moveDatabase(strMasterFile, strDatabaseFile, false);
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_DatabaseMeasure::open() master copy not placed", __FILE__, __LINE__);
    }
}

void JV_DatabaseMeasure::vPublishOpened() {
    checkMeasureDatabase(false);
    sendAllMeasures();
    vCheckCycleNow();
    vLog("Measure checkstatus/calc free Space");
    checkStatus();
    vLog("Measure checkstatus/calc free Space done");
    vSendValue("$.MEM.SG.VAL", std::to_string(i64TotalSize.load() / kSizeUnit), "Send Database Speicher gesamt");
    sendRingBuffer();
    vSendMeasureMessage(943, "MeasureDatabaseOpen", 0, kToClientsAndLog);
}

// An insert thread that runs may be the caller (a destination change).
void JV_DatabaseMeasure::vStartInsertThread() {
    // Without the lock: the insert thread reopening after a failure must not
    // wait for a destructor that holds the lock while it joins that thread.
    if (i32InsertThreadState.load() == eStateRunning) return;
    boost::lock_guard<boost::mutex> lock(mtxInsertThread);
    if (ptInsertThread != nullptr) {
        if (i32InsertThreadState.load() == eStateRunning) return;
        ptInsertThread->interrupt();
        ptInsertThread->join();
        delete ptInsertThread;
        ptInsertThread = nullptr;
    }
    i32InsertThreadState = eStateIdle;
    ptInsertThread = new boost::thread([this] { handleMeasureThread(); });
}

void JV_DatabaseMeasure::vStopInsertThread() {
    boost::lock_guard<boost::mutex> lock(mtxInsertThread);
    if (ptInsertThread == nullptr) return;
    ptInsertThread->interrupt();
    ptInsertThread->join();
    delete ptInsertThread;
    ptInsertThread = nullptr;
}

// Joined without the lock: the delete thread itself takes it (its open
// calls this).
void JV_DatabaseMeasure::vEndDeleteThread(bool evenWhenRunning) {
    boost::thread* ending = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mtxDeleteThread);
        if (ptDeleteThread == nullptr || ptDeleteThread->get_id() == boost::this_thread::get_id()) return;
        if (!evenWhenRunning && i32DeleteThreadState.load() == eStateRunning) return;
        ending = ptDeleteThread;
        ptDeleteThread = nullptr;
    }
    ending->interrupt();
    if (ending->joinable()) ending->join();
    delete ending;
}

void JV_DatabaseMeasure::close() {
    try {
        // The threads may wait for the lock: ended before it is taken.
        vEndReadRequests();
        vEndDeleteThread(true);
        vCloseConnection();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::close() failed");
    }
}

void JV_DatabaseMeasure::vCloseConnection() {
    boost::lock_guard<boost::recursive_mutex> lock(mtxOpenClose);
    bDatabaseOpenNeeded = false;
    const bool wasOpen = getDatabase()->isConnectionOpen();
    JV_DatabaseBase::close();
    if (wasOpen) vSendMeasureMessage(997, "Database closed", 0, kToClientsAndLog);
}

bool JV_DatabaseMeasure::isOpen() {
    try {
        return connectionManager.getConnection(strConnectionName)->isConnectionOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::isOpen() failed");
    }
}

void JV_DatabaseMeasure::reOpen() {
    try {
        close();
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::reOpen() failed");
    }
}

void JV_DatabaseMeasure::vSendValue(const std::string& path, const std::string& value, const char* dumpText) {
    type_pTelegram telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = 2;
    telegram->sdwDestination = 3;
    telegram->addInstructiontoTelegram(InstSet, path, value, 0);
    if (dumpText != nullptr) telegram->dump(1, dumpText, DumpAll);
    vRaiseTelegram(std::move(telegram));
}

void JV_DatabaseMeasure::vSendMeasureMessage(int number, const std::string& text, int type, int destination) {
    vRaiseTelegram(Telegram::generateMsgTelegram(2, destination, number, number, text, static_cast<MsgTyp>(type),
                                                 MsgIconNone, MsgSevDebug, -1));
}

// The stick that holds the running run's file went.
void JV_DatabaseMeasure::vStopOnUsbRemoval() {
    i32MeasureState = eStateError;
    vClearInsertQueue();
    vLog("Measure Stopped on USBStatus", 4);
    vSendMeasureMessage(948, "Database stopped Measure", 1, kToClientsAndLog);
    sendMeasureStopTelegram();
}

void JV_DatabaseMeasure::usbStatus(std::string path, int state) {
    try {
        boost::lock_guard<boost::mutex> lock(mtxUsbStatus);
        if (bUsbDetached) return;
        const Json::Value& active = entryOf(destinations, u32ActiveDestIdx.load());
        if (i32MeasureState.load() == eStateRunning && state == 0 && bIsUsb(active) &&
            active["DEMO"].asString() == path) {
            vStopOnUsbRemoval();
        } else if (i32MeasureState.load() == eStateRunning || i32DeleteThreadState.load() == eStateRunning) {
            return;
        }
        const Json::Value& configured = entryOf(destinations, u32ConfiguredDestIdx.load());
        if (!bIsUsb(configured)) return;
        if ((configured["DEMO"].asString() == path && state == 1) || state == 0) {
            reOpen();
            sendMeasureDatabaseSel();
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::usbStatus() failed");
    }
}

// Only the destination index and the capacity are taken from the client's
// telegram, both checked; the capacity belongs to the destination
// configured before this telegram.
void JV_DatabaseMeasure::configDestTelegram(type_pTelegram& telegram) {
    try {
        vLog("Config change started.");
        const Json::Value dsel = telegram->getInstructionValue(InstSet, "$.MEM.DSEL.VAL");
        const Json::Value size = telegram->getInstructionValue(InstSet, "$.MEM.SIZE.VAL");
        if (!dsel.isNull() || !size.isNull()) {
            if (ptMasterJSON == nullptr) vConfigError("Initial Config Info not available");
            const std::uint32_t before = u32ConfiguredDestIdx.load();
            long long index = 0;
            long long capacity = 0;
            if (!dsel.isNull() && (!bReadInteger(dsel, index) || index < 0 || index >= destinations.size())) {
                vConfigError("Destination index out of range");
            }
            if (!size.isNull() &&
                (!bReadInteger(size, capacity) || capacity < -1 || capacity > std::numeric_limits<std::int32_t>::max())) {
                vConfigError("Destination size out of range");
            }
            Telegram change;
            change.sdwFirstWord = 2;
            change.sdwDestination = 3;
            if (!dsel.isNull()) change.addInstructiontoTelegram(InstSet, "$.INI.DTBS.MEM.DATABASE.DEST.IDX",
                                                                 std::to_string(index), 0);
            if (!size.isNull()) {
                change.addInstructiontoTelegram(InstSet, "$.INI.DTBS.MEM.DEST[" + std::to_string(before) + "].MSIZ",
                                                std::to_string(capacity), 0);
            }
            Json::Value body = static_cast<const Telegram&>(change).getRootValue();
            MasterJSON(*ptMasterJSON, ptMasterJSON->getFilePath()).modifyMasterJSON(body);
            if (!dsel.isNull()) u32ConfiguredDestIdx = static_cast<std::uint32_t>(index);
            sendMeasureDatabaseSel();
            if (i32MeasureState.load() != eStateRunning && i32DeleteThreadState.load() != eStateRunning &&
                bNoReadRequests()) {
                reOpen();
            }
        }
        vLog("Config change done.");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::configDestTelegram() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
