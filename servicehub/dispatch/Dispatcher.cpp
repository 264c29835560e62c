#include "Dispatcher.h"

#include "ClientList.h"
#include "ConnectionList.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "HttpSelfTest.h"
#include "JV_Database.h"
#include "JV_Export.h"
#include "JsonMember.h"
#include "Logger.h"
#include "Singleton.h"
#include "ThreadInfo.h"
#include "USBStatus.h"

#include <csignal>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <sys/types.h>
#include <unistd.h>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

constexpr int kStateIdle = 1000;
constexpr int kStateRunning = 1001;
constexpr int kStateEnded = 1002;
constexpr int kMemoryCheckPasses = 6;
constexpr int kMessageFirstWord = 2;
constexpr int kMessageDestination = Telegram::kDestSystemLog | Telegram::kDestClients;
constexpr std::chrono::milliseconds kWatchdogStartWait{1000};
constexpr std::chrono::milliseconds kTerminateDelay{3000};
const char* const kDefaultSelfTestUrl = "http://127.0.0.1:8080/webservice";

using JSON::member;

// Resident set of the process: the second field of /proc/self/statm, in pages.
std::size_t residentBytesFromProc() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) throw std::runtime_error("/proc/self/statm not readable");
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// One step of a watchdog pass; whatever it raises is logged and the pass goes on.
template <typename Step>
void vWatchdogStep(const char* context, Step step) {
    try {
        step();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, context, __FILE__, __LINE__);
    } catch (...) {
        ExceptionLog dropped(context, __FILE__, __LINE__);
    }
}

// A failure of the export service is logged; the rest of the box goes on
// without exports (a document without "$.EXP.DEST" lists none).
template <typename Step>
void vExportStep(const char* context, Step step) {
    try {
        step();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, context, __FILE__, __LINE__);
    }
}

}  // namespace

Dispatcher::Dispatcher()
    : ptDatabase(Singleton<JV_Database>::getInstance()),
      ptClientList(Singleton<ClientList>::getInstance()),
      ptConnectionList(Singleton<ConnectionList>::getInstance()),
      ptUSBStatus(Singleton<USBStatus>::getInstance()) {
    ptExport = Singleton<JV_Export>::getInstance();
    seams = withDefaults(WatchdogSeams());
    slots.emplace_back(ptDatabase->sigTelegram.connect([this](type_pTelegram& t) { telegramDatabaseReceived(t); }));
    slots.emplace_back(ptDatabase->sigStatus.connect([this](unsigned int s) { statusDatabaseReceived(s); }));
    slots.emplace_back(ptDatabase->sigException.connect([this](std::exception& e) { exceptionDatabaseReceived(e); }));
    slots.emplace_back(ptDatabase->sigComTelegram.connect([this](type_pTelegram& t) { telegramComReceived(t); }));
    vConnectExport();
}

void Dispatcher::vConnectExport() {
    slots.emplace_back(ptExport->sigTelegram.connect([this](type_pTelegram& t) { telegramDatabaseReceived(t); }));
    slots.emplace_back(ptExport->sigStatus.connect([this](unsigned int s) { statusDatabaseReceived(s); }));
    slots.emplace_back(ptExport->sigException.connect([this](std::exception& e) { exceptionDatabaseReceived(e); }));
    slots.emplace_back(ptExport->sigComTelegram.connect([this](type_pTelegram& t) { telegramComReceived(t); }));
}

// The clients are ended before the connections they use can go with the
// connection list; the slots go before anything they reach.
Dispatcher::~Dispatcher() {
    try {
        stopp();
        ptClientList->stopAll();
        // A running export uses the connections and reports through the slots.
        ptExport->stopExport();
    } catch (...) {
        ExceptionLog dropped("Dispatcher::~Dispatcher() failed", __FILE__, __LINE__);
    }
    slots.clear();
    Singleton<JV_Export>::releaseInstance();
    Singleton<ConnectionList>::releaseInstance();
    Singleton<ClientList>::releaseInstance();
    Singleton<USBStatus>::releaseInstance();
    Singleton<JV_Database>::releaseInstance();
}

Dispatcher::WatchdogSeams Dispatcher::withDefaults(WatchdogSeams given) {
    if (!given.residentBytes) given.residentBytes = residentBytesFromProc;
    if (!given.raiseSignal) given.raiseSignal = [](int signal) { ::kill(::getpid(), signal); };
    if (!given.httpGet) given.httpGet = bHttpSelfTest;
    if (!given.sleep) {
        given.sleep = [this](std::chrono::milliseconds duration) {
            std::unique_lock<std::mutex> lock(mtx);
            cvStop.wait_for(lock, duration, [this] { return bStop; });
        };
    }
    return given;
}

void Dispatcher::setWatchdogSeams(WatchdogSeams given) {
    WatchdogSeams complete = withDefaults(std::move(given));
    std::lock_guard<std::mutex> lock(mtx);
    seams = std::move(complete);
}

void Dispatcher::setMasterJSON(JSON::JSONObject& master) {
    try {
        if (ptMasterJSON != nullptr) throw ErrorInfoException("MasterJSON already set");
        Json::Value config;
        {
            std::lock_guard<std::mutex> lock(master.getMutex());
            const JSON::JSONObject& document = master;
            config = member(member(document.getRootValue(), "INI"), "CONFIG");
        }
        vReadSettings(config);
        Logger::Instance().configure(member(config, "LOGFILE"));
        // Set first: the databases publish what they read while they read it.
        masterService = std::make_unique<MasterJSON>(master, master.getFilePath());
        ptMasterJSON = &master;
        try {
            ptDatabase->setMasterJSON(&master);
            ptClientList->setMasterJSON(&master);
            vExportStep("Dispatcher::setMasterJSON() failed", [this, &master] { ptExport->setMasterJSON(&master); });
        } catch (std::exception&) {
            ptMasterJSON = nullptr;
            masterService.reset();
            throw;
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Dispatcher::setMasterJSON() failed");
    }
}

// "MAXMEM" is in kB.
void Dispatcher::vReadSettings(const Json::Value& config) {
    const Json::Value& maxMem = member(config, "MAXMEM");
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 1024;
    if (!maxMem.isUInt64() || maxMem.asUInt64() == 0 || maxMem.asUInt64() > limit) {
        throw ErrorInfoException("Initial MaxMem not available");
    }
    uMaxMem = static_cast<std::size_t>(maxMem.asUInt64()) * 1024;

    const Json::Value& url = member(config, "SELFTEST_URL");
    strSelfTestUrl = url.isString() ? url.asString() : kDefaultSelfTestUrl;
    const Json::Value& timeout = member(config, "SELFTEST_TIMEOUT");
    const bool bTimeoutUsable = timeout.isInt() && timeout.asInt() > 0;
    iSelfTestTimeoutMs = bTimeoutUsable ? timeout.asInt() : kDefaultSelfTestTimeoutMs;
    if ((!url.isNull() && !url.isString()) || (!timeout.isNull() && !bTimeoutUsable)) {
        Logger::Instance().Log("Dispatcher: SELFTEST_URL or SELFTEST_TIMEOUT not usable, defaults taken", 3);
    }
}

MasterJSON& Dispatcher::service() {
    if (!masterService) throw ErrorInfoException("MasterJSON not set");
    return *masterService;
}

void Dispatcher::addStartupMessage(int number, std::string text) {
    std::lock_guard<std::mutex> lock(mtx);
    startupMessages.emplace_back(number, std::move(text));
}

// A connection whose open raises is logged and kept in the list; the
// watchdog reopens only a connection that opened and lost its link.
Connection* Dispatcher::addConnection(std::unique_ptr<Connection> connection) {
    try {
        if (!connection) throw ErrorInfoException("Connection not available");
        Connection* added = connection.get();
        slots.emplace_back(added->sigTelegram.connect(
            [this](Connection* from, type_pTelegram& t) { telegramReceived(from, t); }));
        slots.emplace_back(added->sigStatus.connect([this](Connection* from, unsigned int s) { statusReceived(from, s); }));
        slots.emplace_back(added->sigException.connect(
            [this](Connection* from, std::exception& e) { exceptionReceived(from, e); }));
        added->setMasterJSON(ptMasterJSON, &service());
        try {
            added->open();
        } catch (std::exception& e) {
            ExceptionLog logged(e, "Dispatcher::addConnection() failed", __FILE__, __LINE__);
        }
        return ptConnectionList->add(std::move(connection));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Dispatcher::addConnection() failed");
    }
}

// A start that fails leaves everything it opened closed again.
void Dispatcher::start() {
    try {
        {
            std::lock_guard<std::mutex> lock(mtx);
            if (bStarted) return;
            bStarted = true;
        }
        ptDatabase->open();
        vExportStep("Dispatcher::start() failed", [this] { ptExport->open(); });

        ptUSBStatus->open();
        vRouteStartupMessages();
        vStartWatchdog();
    } catch (std::exception& e) {
        stopp();
        VEX_THROW_LOG(e, "Dispatcher::start() failed");
    }
}

// As if a device connection had delivered them: to the system log and the clients.
void Dispatcher::vRouteStartupMessages() {
    std::vector<std::pair<int, std::string>> messages;
    {
        std::lock_guard<std::mutex> lock(mtx);
        messages.swap(startupMessages);
    }
    for (const auto& message : messages) {
        type_pTelegram telegram =
            Telegram::generateMsgTelegram(kMessageFirstWord, kMessageDestination, message.first, message.first,
                                          message.second, MsgTypInfo, MsgIconNone, MsgSevDebug, -1);
        telegramReceived(nullptr, telegram);
    }
}

void Dispatcher::vStartWatchdog() {
    std::unique_lock<std::mutex> lock(mtx);
    bStop = false;
    iWatchdogState = kStateIdle;
    watchdog = std::thread(&Dispatcher::vRunWatchdog, this);
    cvStop.wait_for(lock, kWatchdogStartWait, [this] { return iWatchdogState != kStateIdle; });
    if (iWatchdogState == kStateRunning) return;
    bStop = true;
    lock.unlock();
    cvStop.notify_all();
    watchdog.join();
    throw ErrorInfoException("Timeout while starting Watchdog");
}

void Dispatcher::vRunWatchdog() {
    try {
        watchDogThread();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "Dispatcher::watchDogThread() failed", __FILE__, __LINE__);
    } catch (...) {
        ExceptionLog dropped("Dispatcher::watchDogThread() failed", __FILE__, __LINE__);
    }
    {
        std::lock_guard<std::mutex> lock(mtx);
        iWatchdogState = kStateEnded;
    }
    cvStop.notify_all();
}

void Dispatcher::watchDogThread() {
    Logger::Instance().Log("Dispatcher watchdog starts " + strThreadIdentity(), 2);
    {
        std::lock_guard<std::mutex> lock(mtx);
        iWatchdogState = kStateRunning;
    }
    cvStop.notify_all();
    unsigned pass = 0;
    while (bWaitForNextPass()) vWatchdogPass(++pass);
    Logger::Instance().Log("Dispatcher watchdog ends " + strThreadIdentity(), 2);
}

// False once stopp asks the watchdog to end.
bool Dispatcher::bWaitForNextPass() {
    std::unique_lock<std::mutex> lock(mtx);
    return !cvStop.wait_for(lock, std::chrono::seconds(1), [this] { return bStop; });
}

void Dispatcher::vWatchdogPass(unsigned pass) {
    WatchdogSeams use;
    {
        std::lock_guard<std::mutex> lock(mtx);
        use = seams;
    }
    const char* const context = "Dispatcher::watchDogThread() failed";
    vWatchdogStep(context, [this] { ptClientList->removeFinishedClients(); });
    vWatchdogStep(context, [this] { vCheckUSBStatus(); });
    vWatchdogStep(context, [this] { ptConnectionList->checkStatus(); });

    vWatchdogStep(context, [this] { ptExport->checkStatus(); });
    vWatchdogStep(context, [this] { ptDatabase->checkStatus(); });
    if (pass % kMemoryCheckPasses == 0) {
        vWatchdogStep(context, [this, &use] { vSelfTest(use); });
        vWatchdogStep(context, [this, &use] { vCheckMemory(use); });
    }
    vWatchdogStep(context, [this] { ptClientList->checkClientTimeouts(); });
}

// The USB status keeps its own watcher; the watchdog only sees that it runs.
void Dispatcher::vCheckUSBStatus() {
    if (ptUSBStatus->isOpen()) return;
    Logger::Instance().Log("Dispatcher watchdog: USB status not open, opened again", 3);
    ptUSBStatus->open();
}

void Dispatcher::vSelfTest(const WatchdogSeams& use) {
    if (use.httpGet(strSelfTestUrl, iSelfTestTimeoutMs)) return;
    Logger::Instance().Log("Dispatcher watchdog: self-test of " + strSelfTestUrl + " failed", 3);
}

void Dispatcher::vCheckMemory(const WatchdogSeams& use) {
    if (uMaxMem == 0) return;  // no document yet
    const std::size_t resident = use.residentBytes();
    if (resident <= uMaxMem) return;
    Logger::Instance().Log("Dispatcher watchdog: resident memory " + std::to_string(resident) + " bytes above " +
                               std::to_string(uMaxMem) + ", the process ends",
                           4);
    type_pTelegram telegram =
        Telegram::generateMsgTelegram(kMessageFirstWord, kMessageDestination, 1039, 1039,
                                      "Memory limit exceeded, webservice restarts", MsgTypDialog, MsgIconWarning,
                                      MsgSevInfo, -1);
    telegramDatabaseReceived(telegram);
    use.sleep(kTerminateDelay);
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (bStop) return;  // the host is stopping already
    }
    use.raiseSignal(SIGTERM);
}

void Dispatcher::requestReceived(type_pClientRequestResponse& request, Connection* connection) {
    const char* failure = nullptr;
    try {
        ptClientList->requestReceived(request, connection);
        return;
    } catch (std::exception& e) {
        ExceptionLog logged(e, "Dispatcher::requestReceived() failed", __FILE__, __LINE__);
        failure = "Internal Error (Clientprocessing)";
    } catch (...) {
        ExceptionLog logged("Dispatcher::requestReceived() failed", __FILE__, __LINE__);
        failure = "Unhandled Error (Clientprocessing)";
    }
    // Answering neither raises nor writes to a finished request.
    if (!request) return;
    request->startResponse();
    request->sendResponse(request->getResponseMessage(0, 0, failure, MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
    request->finishResponse();
}

void Dispatcher::stopp() {
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (!bStarted) return;
        bStarted = false;
        bStop = true;
    }
    cvStop.notify_all();
    if (watchdog.joinable()) watchdog.join();

    try {
        ptUSBStatus->close();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "Dispatcher::stopp() failed", __FILE__, __LINE__);
    }
    vExportStep("Dispatcher::stopp() failed", [this] { ptExport->close(); });
    try {
        ptDatabase->close();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "Dispatcher::stopp() failed", __FILE__, __LINE__);
    }
}

void Dispatcher::telegramReceived(Connection* connection, type_pTelegram& telegram) {
    try {
        if (!telegram) return;
        const int destination = telegram->sdwDestination;
        if ((destination & (Telegram::kDestDatabases | Telegram::kDestSystemLog)) != 0) {
            ptDatabase->telegramReceived(connection, telegram);
        }
        if ((destination & Telegram::kDestClients) != 0) ptClientList->telegramReceived(connection, telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Dispatcher::telegramReceived() failed");
    }
}

void Dispatcher::statusReceived(Connection*, unsigned int status) {
    Logger::Instance().Log("Highlevel Communication, status raised by Connection. Status : " + std::to_string(status),
                           1);
}

void Dispatcher::exceptionReceived(Connection*, std::exception& error) {
    Logger::Instance().Log(std::string("Highlevel Communication, exception raised by Connection. Error : ") +
                               error.what(),
                           4);
}

// A telegram applied here is not applied again by a connection on the same
// document.
void Dispatcher::telegramDatabaseReceived(type_pTelegram& telegram) {
    try {
        if (!telegram) return;
        telegram->dump(1, "Dispatcher Database Telegram Received", DumpAll);
        const int destination = telegram->sdwDestination;
        const JSON::JSONObject* applied = nullptr;
        if ((destination & Telegram::kDestSystemLog) != 0) {
            ptDatabase->telegramReceived(nullptr, telegram);
        } else {
            service().modifyMasterJSON(telegram->getRootValue());
            applied = ptMasterJSON;
        }
        if ((destination & Telegram::kDestMaster) != 0) ptConnectionList->modifyMasterJSON(telegram, applied);
        if ((destination & Telegram::kDestClients) != 0) ptClientList->telegramReceived(nullptr, telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Dispatcher::telegramDatabaseReceived() failed");
    }
}

void Dispatcher::telegramComReceived(type_pTelegram& telegram) {
    try {
        if (telegram) ptConnectionList->send(telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Dispatcher::telegramComReceived() failed");
    }
}

void Dispatcher::statusDatabaseReceived(unsigned int) {}

void Dispatcher::exceptionDatabaseReceived(std::exception& error) {
    Logger::Instance().Log(std::string("Highlevel Communication, exception raised by Database. Error : ") +
                               error.what(),
                           4);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
