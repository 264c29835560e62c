#pragma once
// A device connection as the request side sees it: a queue of telegrams
// that the device side delivered and the connection thread that drains it.
// The thread applies a telegram with destination bit 0x01 to the master
// JSON (through the MasterJSON service) and, unless the destination word is
// exactly 1, raises sigTelegram. The thread starts in the constructor of
// the derived class (`vStartThread`) and is joined by `vStopThread`, which
// the derived destructor calls.

#include "JSONObject.h"
#include "MasterJSON.h"
#include "SynchronizedBufferQueue.h"
#include "Telegram.h"

#include <boost/signals2/signal.hpp>
#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace TALVERON {
namespace HighLevelCommunication {

class Connection {
public:
    Connection();
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual void reOpen() = 0;
    // Hands the telegram to the device side; the pointer is left empty.
    virtual void send(type_pTelegram& telegram) = 0;

    // The document and the service that applies to it; before open.
    virtual void setMasterJSON(JSON::JSONObject* document, MasterJSON* service);
    JSON::JSONObject* getMasterJSON() const { return ptMasterJSON; }

    // A request-side service's telegram with bit 0x01: applied through the
    // service unless `alreadyApplied` is this connection's document.
    void modifyMasterJSON(type_pTelegram& telegram, const JSON::JSONObject* alreadyApplied);

    // Parameters such as "CONNECTION_TYPE"; null when unset.
    void setParameter(const std::string& key, const Json::Value& value);
    Json::Value getParameter(const std::string& key) const;

    // Watchdog, once a second: a link that was up and is lost is opened
    // again at once; one that has not come up is given kStartupSeconds
    // passes (the board and the search take a while) before it is opened
    // again.
    void checkStatus();
    static constexpr unsigned kStartupSeconds = 60;

    boost::signals2::signal<void(Connection*, type_pTelegram&)> sigTelegram;
    boost::signals2::signal<void(Connection*, unsigned int)> sigStatus;
    boost::signals2::signal<void(Connection*, std::exception&)> sigException;

protected:
    // Queues a delivered telegram for the connection thread (moves it).
    void vQueueTelegram(type_pTelegram& telegram);
    void vStartThread();
    void vStopThread();
    // Records open (true) or close (false); a fresh open starts the
    // start-up time of checkStatus.
    void vMarkOpened(bool opened);

    JSON::JSONObject* ptMasterJSON = nullptr;  // the host's
    MasterJSON* ptMasterService = nullptr;     // the dispatcher's
    std::atomic<bool> bOpened{false};          // open was called and close was not

private:
    void handleConnectionThread();
    void vHandleTelegram(type_pTelegram& telegram);
    bool bStopping();

    SynchronizedBufferQueue<type_pTelegram> received{"ConnectionQueue"};
    mutable std::mutex mtx;  // parameters, wake-up
    std::condition_variable cvWake;
    Json::Value jParameters{Json::objectValue};
    bool bStop = false;
    unsigned uPassesSinceOpen = 0;
    bool bLinkSeenUp = false;
    std::thread worker;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
