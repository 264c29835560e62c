#include "ConnectionList.h"

#include "ExceptionLog.h"
#include "Logger.h"

#include <algorithm>
#include <stdexcept>

namespace TALVERON {
namespace HighLevelCommunication {

ConnectionList::~ConnectionList() {
    // Closed outside the lock: a connection thread that is still in a slot
    // calling back into the list must not hold up its own join.
    std::vector<std::unique_ptr<Connection>> ending;
    {
        std::lock_guard<std::mutex> lock(mtx);
        ending.swap(connections);
    }
    for (auto& connection : ending) {
        try {
            connection->close();
        } catch (const std::exception& e) {
            Logger::Instance().Log(std::string("ConnectionList: close failed: ") + e.what(), 4);
        }
    }
    ending.clear();
}

Connection* ConnectionList::add(std::unique_ptr<Connection> connection) {
    try {
        if (!connection) throw std::invalid_argument("no connection");
        std::lock_guard<std::mutex> lock(mtx);
        connections.push_back(std::move(connection));
        return connections.back().get();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionList::add() failed");
    }
}

void ConnectionList::send(type_pTelegram& telegram) {
    try {
        if (!telegram) return;
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& connection : connections) {
            type_pTelegram copy = std::make_unique<Telegram>(*telegram);
            connection->send(copy);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionList::send() failed");
    }
}

void ConnectionList::modifyMasterJSON(type_pTelegram& telegram, const JSON::JSONObject* alreadyApplied) {
    try {
        if (!telegram) return;
        std::lock_guard<std::mutex> lock(mtx);
        // Connections may share one document: each document takes the telegram once.
        std::vector<const JSON::JSONObject*> applied{alreadyApplied};
        for (auto& connection : connections) {
            const JSON::JSONObject* document = connection->getMasterJSON();
            if (std::find(applied.begin(), applied.end(), document) != applied.end()) continue;
            connection->modifyMasterJSON(telegram, alreadyApplied);
            applied.push_back(document);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionList::modifyMasterJSON() failed");
    }
}

void ConnectionList::checkStatus() {
    std::lock_guard<std::mutex> lock(mtx);
    for (auto& connection : connections) {
        try {
            connection->checkStatus();
        } catch (const std::exception& e) {
            // One connection's failure does not keep the others from their check.
            Logger::Instance().Log(std::string("ConnectionList::checkStatus() failed: ") + e.what(), 4);
        }
    }
}

std::size_t ConnectionList::size() {
    std::lock_guard<std::mutex> lock(mtx);
    return connections.size();
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
