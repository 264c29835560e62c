#pragma once
// What the host drives: set-up, start-up messages, device connections,
// start, every request, stop. Routes telegrams between the connections,
// the databases and the clients by their destination word, and runs the
// watchdog thread (once a second; every sixth pass the HTTP self-test and
// the memory check).

#include "ClientRequestResponse.h"
#include "Connection.h"
#include "JSONObject.h"
#include "MasterJSON.h"
#include "Telegram.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TALVERON {

class USBStatus;

namespace HighLevelCommunication {

class ClientList;
class ConnectionList;
class JV_Database;
class JV_Export;

class Dispatcher {
public:
    // Seams of the watchdog, real by default.
    struct WatchdogSeams {
        std::function<std::size_t()> residentBytes;            // the process's memory
        std::function<void(int)> raiseSignal;                   // SIGTERM to the process
        std::function<bool(const std::string& url, int timeoutMs)> httpGet;  // true on an HTTP 200
        std::function<void(std::chrono::milliseconds)> sleep;   // the 3 s before SIGTERM
    };

    Dispatcher();
    virtual ~Dispatcher();  // stopp
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Raises ExceptionLog "Dispatcher::setMasterJSON() failed" (with
    // "Initial MaxMem not available") without a limit.
    void setMasterJSON(JSON::JSONObject& master);
    void addStartupMessage(int number, std::string text);
    // The list owns the connection; it is given the master JSON and opened.
    Connection* addConnection(std::unique_ptr<Connection> connection);
    void start();
    void requestReceived(type_pClientRequestResponse& request, Connection* connection);
    void stopp();

    void setWatchdogSeams(WatchdogSeams seams);

    // Slots.
    void telegramReceived(Connection* connection, type_pTelegram& telegram);
    void statusReceived(Connection* connection, unsigned int status);
    void exceptionReceived(Connection* connection, std::exception& error);
    void telegramDatabaseReceived(type_pTelegram& telegram);
    void telegramComReceived(type_pTelegram& telegram);
    void statusDatabaseReceived(unsigned int status);
    void exceptionDatabaseReceived(std::exception& error);

protected:
    virtual void watchDogThread();
    // One watchdog pass (`pass` counts from 1).
    void vWatchdogPass(unsigned pass);

    JSON::JSONObject* ptMasterJSON = nullptr;  // the host's
    std::unique_ptr<MasterJSON> masterService;
    JV_Database* ptDatabase;
    JV_Export* ptExport;  // Singleton<JV_Export>, taken and released
    ClientList* ptClientList;
    ConnectionList* ptConnectionList;
    std::vector<boost::signals2::scoped_connection> slots;
    std::vector<std::pair<int, std::string>> startupMessages;
    WatchdogSeams seams;
    std::size_t uMaxMem = 0;  // bytes
    std::string strSelfTestUrl;
    std::mutex mtx;
    std::condition_variable cvStop;
    bool bStop = false;
    std::thread watchdog;

private:
    static constexpr int kDefaultSelfTestTimeoutMs = 2000;

    void vReadSettings(const Json::Value& config);
    void vRouteStartupMessages();
    void vStartWatchdog();
    void vRunWatchdog();
    bool bWaitForNextPass();
    void vCheckUSBStatus();
    void vConnectExport();
    void vSelfTest(const WatchdogSeams& use);
    void vCheckMemory(const WatchdogSeams& use);
    WatchdogSeams withDefaults(WatchdogSeams given);
    MasterJSON& service();

    USBStatus* ptUSBStatus;
    int iSelfTestTimeoutMs = kDefaultSelfTestTimeoutMs;
    int iWatchdogState = 1000;  // 1000 idle, 1001 running, 1002 ended; under mtx
    bool bStarted = false;      // under mtx
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
