#pragma once
// Connections by name. A registered connection belongs to the manager, which
// closes and deletes it when it is removed, replaced or the manager goes.

#include "database/Database.h"
#include "database/No_Database.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace TALVERON {
namespace Database {

class ConnectionManager {
public:
    ConnectionManager() = default;
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Takes ownership. The same object again keeps it; another object under a
    // taken name replaces (closes and deletes) the one before.
    void addConnection(const std::string& name, Database* connection);
    // The registered connection, or a closed stand-in that does nothing.
    Database* getConnection(const std::string& name);
    // Closes and deletes it; harmless when absent.
    void removeConnection(const std::string& name);

private:
    static void vCloseAndDelete(std::unique_ptr<Database> connection);

    std::mutex mtx;
    std::map<std::string, std::unique_ptr<Database>> connections;
    No_Database none;
};

}  // namespace Database
}  // namespace TALVERON
