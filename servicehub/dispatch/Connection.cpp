#include "Connection.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"

#include <chrono>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {
constexpr std::chrono::milliseconds kWakeEvery{100};
}

Connection::Connection() = default;

Connection::~Connection() {
    // The derived destructor has joined the thread already; this is the
    // last guard against one left running.
    vStopThread();
}

void Connection::setMasterJSON(JSON::JSONObject* document, MasterJSON* service) {
    try {
        if (service != nullptr && &service->getDocument() != document) {
            throw ErrorInfoException("the MasterJSON service serves another document");
        }
        std::lock_guard<std::mutex> lock(mtx);
        ptMasterJSON = document;
        ptMasterService = service;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Connection::setMasterJSON() failed");
    }
}

void Connection::modifyMasterJSON(type_pTelegram& telegram, const JSON::JSONObject* alreadyApplied) {
    try {
        if (!telegram) return;
        MasterJSON* service = nullptr;
        {
            std::lock_guard<std::mutex> lock(mtx);
            if (ptMasterJSON == nullptr || ptMasterJSON == alreadyApplied) return;
            service = ptMasterService;
        }
        if (service == nullptr) {
            Logger::Instance().Log("Connection::modifyMasterJSON(): no MasterJSON service, telegram not applied", 3);
            return;
        }
        service->modifyMasterJSON(telegram->getRootValue());
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Connection::modifyMasterJSON() failed");
    }
}

void Connection::setParameter(const std::string& key, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mtx);
    jParameters[key] = value;
}

Json::Value Connection::getParameter(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mtx);
    return jParameters.isMember(key) ? jParameters[key] : Json::Value();
}

void Connection::checkStatus() {
    try {
        if (!bOpened) return;
        const bool up = isOpen();
        {
            std::lock_guard<std::mutex> lock(mtx);
            if (up) {
                bLinkSeenUp = true;
                return;
            }
            if (!bLinkSeenUp && ++uPassesSinceOpen < kStartupSeconds) return;
            bLinkSeenUp = false;
            uPassesSinceOpen = 0;
        }
        Logger::Instance().Log("Connection::checkStatus(): connection lost, opened again", 3);
        reOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Connection::checkStatus() failed");
    }
}

void Connection::vMarkOpened(bool opened) {
    std::lock_guard<std::mutex> lock(mtx);
    uPassesSinceOpen = 0;
    bLinkSeenUp = false;
    bOpened = opened;
}

void Connection::vQueueTelegram(type_pTelegram& telegram) {
    if (!telegram) return;
    if (!received.enQueue(telegram)) {
        telegram.reset();
        return;
    }
    std::lock_guard<std::mutex> lock(mtx);
    cvWake.notify_one();
}

void Connection::vStartThread() {
    std::lock_guard<std::mutex> lock(mtx);
    if (worker.joinable()) return;
    bStop = false;
    worker = std::thread(&Connection::handleConnectionThread, this);
}

void Connection::vStopThread() {
    {
        std::lock_guard<std::mutex> lock(mtx);
        bStop = true;
        cvWake.notify_all();
    }
    if (worker.joinable()) worker.join();
}

bool Connection::bStopping() {
    std::lock_guard<std::mutex> lock(mtx);
    return bStop;
}

void Connection::handleConnectionThread() {
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mtx);
            cvWake.wait_for(lock, kWakeEvery, [this] { return bStop || received.size() > 0; });
            if (bStop) break;
        }
        try {
            type_pTelegram telegram;
            while (!bStopping() && received.deQueue(telegram)) {
                vHandleTelegram(telegram);
                telegram.reset();  // whatever the slots left
            }
        } catch (const std::exception& e) {
            Logger::Instance().Log(std::string("Connection::handleConnectionThread() failed: ") + e.what(), 4);
        }
    }
}

void Connection::vHandleTelegram(type_pTelegram& telegram) {
    try {
        const int destination = telegram->sdwDestination;
        if ((destination & Telegram::kDestMaster) != 0) modifyMasterJSON(telegram, nullptr);
        if (destination != Telegram::kDestMaster && telegram) sigTelegram(this, telegram);
    } catch (const ExceptionLog& e) {
        Logger::Instance().Log("Connection::handleConnectionThread() telegram failed: " + e.diagnostic(), 4);
    } catch (const std::exception& e) {
        Logger::Instance().Log(std::string("Connection::handleConnectionThread() telegram failed: ") + e.what(), 4);
    } catch (...) {
        Logger::Instance().Log("Connection::handleConnectionThread() telegram failed: unknown exception", 4);
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
