#include "JV_Connection.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JV_LowLevelConnection.h"
#include "JsonText.h"
#include "Logger.h"

#include <atomic>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

// The link modules keep file-static state: one instrument link per process.
std::atomic<bool> instrumentLinkTaken{false};

void vLog(const std::string& text, int severity) { Logger::Instance().Log("JV_Connection: " + text, severity); }

// The configured type; refuses every type but the instrument link.
void vCheckType(const Json::Value& type) {
    if (type.isNull()) throw ErrorInfoException("CONNECTION_TYPE is not set");
    if (type.isIntegral() && type.asLargestInt() == JV_Connection::kTypeInstrumentLink) return;
    if (type.isIntegral() && type.asLargestInt() == JV_Connection::kTypeSimulation) {
        throw ErrorInfoException("CONNECTION_TYPE 2 (simulation) is not available");
    }
    throw ErrorInfoException("CONNECTION_TYPE " + JSON::toText(type) + " is not available");
}

}  // namespace

JV_Connection::JV_Connection() { vStartThread(); }

JV_Connection::~JV_Connection() {
    try {
        close();
    } catch (const std::exception& e) {
        vLog(std::string("close at destruction failed: ") + e.what(), 4);
    }
    sigTelegram.disconnect_all_slots();
    sigStatus.disconnect_all_slots();
    sigException.disconnect_all_slots();
    vStopThread();
}

void JV_Connection::open() {
    try {
        std::lock_guard<std::mutex> lock(mtxLink);
        if (link) return;
        vCheckType(getParameter("CONNECTION_TYPE"));
        JSON::JSONObject* document = getMasterJSON();
        if (document == nullptr) throw ErrorInfoException("no master JSON");
        if (instrumentLinkTaken.exchange(true)) {
            throw ErrorInfoException("CONNECTION_TYPE 1: the process has an open instrument link already");
        }
        try {
            vOpenInstrumentLink(*document);
        } catch (...) {
            vDropLink();
            instrumentLinkTaken = false;
            throw;
        }
        vMarkOpened(true);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Connection::open() failed");
    }
}

// Under mtxLink, with the process's instrument link taken.
void JV_Connection::vOpenInstrumentLink(JSON::JSONObject& document) {
    auto created = std::make_unique<Fieldlink::JV_LowLevelConnection>();
    slots.emplace_back(created->sigTelegram.connect([this](type_pTelegram& t) { onTelegram(t); }));
    slots.emplace_back(created->sigStatus.connect([this](unsigned int s) { onStatus(s); }));
    slots.emplace_back(created->sigException.connect([this](std::exception& e) { onException(e); }));
    {
        std::lock_guard<std::mutex> documentLock(document.getMutex());
        created->setMasterJSON(&document);  // takes its copy
    }
    link = std::move(created);
    link->open();
}

// Under mtxLink; a running bus thread is joined by the link's destruction.
void JV_Connection::vDropLink() {
    slots.clear();
    link.reset();
}

void JV_Connection::close() {
    try {
        std::lock_guard<std::mutex> lock(mtxLink);
        vMarkOpened(false);
        if (!link) return;
        try {
            link->close();
        } catch (...) {
            vDropLink();
            instrumentLinkTaken = false;
            throw;
        }
        vDropLink();
        instrumentLinkTaken = false;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Connection::close() failed");
    }
}

bool JV_Connection::isOpen() {
    try {
        std::lock_guard<std::mutex> lock(mtxLink);
        return link && link->isOpen();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Connection::isOpen() failed");
    }
}

void JV_Connection::reOpen() {
    try {
        {
            std::lock_guard<std::mutex> lock(mtxLink);
            if (link) {
                link->reOpen();
                return;
            }
        }
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Connection::reOpen() failed");
    }
}

void JV_Connection::send(type_pTelegram& telegram) {
    try {
        std::lock_guard<std::mutex> lock(mtxLink);
        if (!telegram) return;
        if (!link) {
            vLog("send without an open link, telegram dropped", 3);
            telegram.reset();
            return;
        }
        link->send(telegram);
        if (telegram) {
            vLog("send queue refused the telegram, dropped", 3);
            telegram.reset();
        }
    } catch (std::exception& e) {
        telegram.reset();
        VEX_THROW_LOG(e, "JV_Connection::send() failed");
    }
}

void JV_Connection::onTelegram(type_pTelegram& telegram) { vQueueTelegram(telegram); }

void JV_Connection::onStatus(unsigned int status) { sigStatus(this, status); }

void JV_Connection::onException(std::exception& error) { sigException(this, error); }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
