#include "database/ConnectionManager.h"

#include "ExceptionLog.h"


namespace TALVERON {
namespace Database {

ConnectionManager::~ConnectionManager() {
    for (auto& entry : connections) {
        try {
            vCloseAndDelete(std::move(entry.second));
        } catch (std::exception& e) {
            ExceptionLog dropped(e, "ConnectionManager::~ConnectionManager() failed", __FILE__, __LINE__);
        }
    }
}

// Outside the manager's lock: closing takes the connection's own lock.
void ConnectionManager::vCloseAndDelete(std::unique_ptr<Database> connection) {
    if (connection) connection->closeConnection();
}

void ConnectionManager::addConnection(const std::string& name, Database* connection) {
    std::unique_ptr<Database> taken(connection);
    std::unique_ptr<Database> replaced;
    try {
        std::lock_guard<std::mutex> lock(mtx);
        std::unique_ptr<Database>& slot = connections[name];
        if (slot.get() == connection) {
            taken.release();  // already ours
            return;
        }
        replaced = std::move(slot);
        slot = std::move(taken);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionManager::addConnection() failed");
    }
    try {
        vCloseAndDelete(std::move(replaced));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionManager::addConnection() failed");
    }
}

Database* ConnectionManager::getConnection(const std::string& name) {
    std::lock_guard<std::mutex> lock(mtx);
    const auto found = connections.find(name);
    if (found == connections.end() || !found->second) return &none;
    return found->second.get();
}

void ConnectionManager::removeConnection(const std::string& name) {
    std::unique_ptr<Database> removed;
    {
        std::lock_guard<std::mutex> lock(mtx);
        const auto found = connections.find(name);
        if (found == connections.end()) return;
        removed = std::move(found->second);
        connections.erase(found);
    }
    try {
        vCloseAndDelete(std::move(removed));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ConnectionManager::removeConnection() failed");
    }
}

}  // namespace Database
}  // namespace TALVERON
