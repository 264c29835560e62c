#include "database/ConnectionManager.h"

#include "ExceptionLog.h"


namespace TALVERON {
namespace Database {

ConnectionManager::~ConnectionManager() {
    for (auto& entry : connections) {
        try {
            vClose(std::move(entry.second));
        } catch (std::exception& e) {
            ExceptionLog dropped(e, "ConnectionManager::~ConnectionManager() failed", __FILE__, __LINE__);
        }
    }
}

// Outside the manager's lock: closing takes the connection's own lock.
void ConnectionManager::vClose(std::shared_ptr<Database> connection) {
    if (connection) connection->closeConnection();
}

void ConnectionManager::addConnection(const std::string& name, std::shared_ptr<Database> connection) {
    std::shared_ptr<Database> replaced;
    try {
        std::lock_guard<std::mutex> lock(mtx);
        std::shared_ptr<Database>& slot = connections[name];
        if (slot == connection) return;
        replaced = std::move(slot);
        slot = std::move(connection);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionManager::addConnection() failed");
    }
    try {
        vClose(std::move(replaced));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionManager::addConnection() failed");
    }
}

std::shared_ptr<Database> ConnectionManager::getConnection(const std::string& name) {
    std::lock_guard<std::mutex> lock(mtx);
    const auto found = connections.find(name);
    if (found == connections.end() || !found->second) return none;
    return found->second;
}

void ConnectionManager::removeConnection(const std::string& name) {
    std::shared_ptr<Database> removed;
    {
        std::lock_guard<std::mutex> lock(mtx);
        const auto found = connections.find(name);
        if (found == connections.end()) return;
        removed = std::move(found->second);
        connections.erase(found);
    }
    try {
        vClose(std::move(removed));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionManager::removeConnection() failed");
    }
}

}  // namespace Database
}  // namespace TALVERON
