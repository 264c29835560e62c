#pragma once
// Connections by name. The manager closes a connection when it is removed,
// replaced or the manager goes; the object itself lives on while a user
// still holds it (a closed connection answers "not open", never a freed one).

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

    // The same object again keeps it; another object under a taken name
    // replaces (closes) the one before.
    void addConnection(const std::string& name, std::shared_ptr<Database> connection);
    // The registered connection, or a closed stand-in that does nothing.
    std::shared_ptr<Database> getConnection(const std::string& name);
    // Closes it and lets it go; harmless when absent.
    void removeConnection(const std::string& name);

private:
    static void vClose(std::shared_ptr<Database> connection);

    std::mutex mtx;
    std::map<std::string, std::shared_ptr<Database>> connections;
    std::shared_ptr<Database> none = std::make_shared<No_Database>();
};

}  // namespace Database
}  // namespace TALVERON
