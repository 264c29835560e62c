#include "JV_LowLevelConnection.h"

#include "ExceptionLog.h"
#include "Logger.h"

namespace TALVERON {
namespace Fieldlink {

JV_LowLevelConnection::JV_LowLevelConnection() {
    queued = sendQueue.sigTelegramQueued.connect([this](type_pTelegram& telegram) { onSendQeuetelegram(telegram); });
}

JV_LowLevelConnection::~JV_LowLevelConnection() {
    try {
        vJVLLog("~JV_LowLevelConnection", 1);
        queued.disconnect();
    } catch (...) {
    }
}

void JV_LowLevelConnection::setMasterJSON(JSON::JSONObject* master) {
    try {
        std::lock_guard<std::recursive_mutex> lock(mtx);
        if (master == nullptr) throw std::invalid_argument("no master JSON");
        jMaster = *master;
        task.vSetMasterJson(master);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_LowLevelConnection::setMasterJSON(JSON::JSONObject& jsMasterJson) failed");
    }
}

void JV_LowLevelConnection::open() {
    try {
        std::lock_guard<std::recursive_mutex> lock(mtx);
        try {
            port.vOpen(jMaster);
        } catch (const std::exception& e) {
            vJVLLog(std::string("Comport settings not readable: ") + e.what(), 4);
        }
        if (!port.bIsOpen()) {
            vJVLLog("Comport-Open failed", 5);
            return;
        }
        bPortOpen = true;
        task.vInit(&port, &sendQueue, &sigTelegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_LowLevelConnection::open() failed");
    }
}

void JV_LowLevelConnection::close() {
    try {
        std::lock_guard<std::recursive_mutex> lock(mtx);
        task.vStop();
        if (task.bBusThreadRunning()) {
            // Closed under a running exchange the port's descriptor could be
            // reused; the task's destruction waits for the thread first.
            vJVLLog("Bus thread still running, port stays open.", 4);
            return;
        }
        bPortOpen = false;
        if (port.bIsOpen()) port.vClose();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_LowLevelConnection::close() failed");
    }
}

bool JV_LowLevelConnection::isOpen() {
    try {
        return task.u8GetStatus() >= ZELMARK::Fieldlink::ComTask::STAT_SEARCH && task.bBusThreadRunning() && bPortOpen;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_LowLevelConnection::isOpen() failed");
    }
}

void JV_LowLevelConnection::reOpen() {
    try {
        std::lock_guard<std::recursive_mutex> lock(mtx);
        close();
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_LowLevelConnection::reOpen() failed");
    }
}

void JV_LowLevelConnection::send(type_pTelegram& telegram) { LowLevelConnection::send(telegram); }

void JV_LowLevelConnection::onSendQeuetelegram(type_pTelegram&) { task.vSetProgEvent(); }

void JV_LowLevelConnection::vJVLLog(const std::string& text, int severity) {
    Logger::Instance().Log("JV_LL: " + text, severity);
}

}  // namespace Fieldlink
}  // namespace TALVERON
