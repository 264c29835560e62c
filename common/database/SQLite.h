#pragma once
// A connection to one SQLite file, in serialized mode. One recursive lock per
// connection covers every call; prepared statements are kept per text and
// reused. Busy files are waited for by sqlite3_busy_timeout.

#include "database/Database.h"
#include "database/SQLiteStatement.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace TALVERON {
namespace Database {

class SQLite : public Database {
public:
    // Closed until openConnection().
    explicit SQLite(const std::string& path);
    ~SQLite() override;
    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;

    bool isConnectionOpen() override;
    void closeConnection() override;
    void openConnection() override;
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    bool isTransactionOpen() override;
    // Open and its schema readable.
    bool checkStatus() override;
    bool checkDatabase(eCheckDatabaseTyp type) override;
    ResultSet getTables() override;
    ResultSet executeQuery(const std::string& sql) override;
    void executeStm(const std::string& sql) override;
    ResultSet selectStm(const SelectStatement& statement) override;
    void updateStm(const UpdateStatement& statement) override;
    void deleteStm(const DeleteStatement& statement) override;
    void insertStm(const InsertStatement& statement) override;
    SQLInt lastInsertRowId() override;
    SQLInt changes() override;
    Lock lockConnection() override;

    // Writes a readable copy of the file to `target` (VACUUM INTO through a
    // read-only connection of its own, indexes rebuilt, then a rename), or
    // raises and leaves `target` as it was.
    void tryToClone(const std::string& target);

    const std::string& getPath() const { return strPath; }
    // How long a statement waits for a file another connection holds; applied
    // at the next openConnection.
    void setBusyTimeoutMillis(int ms);

    // Prepared statements kept at most; beyond it the cache starts afresh.
    static constexpr std::size_t kMaxCachedStatements = 64;

private:
    SQLiteStatement& prepared(const std::string& sql);
    ResultSet query(const std::string& sql, const std::vector<boost::any>& values);
    void run(const std::string& sql, const std::vector<boost::any>& values);
    void requireOpen() const;
    void closeHandle();

    const std::string strPath;
    int iBusyTimeoutMillis = 5000;
    sqlite3* db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>> cache;
    std::recursive_mutex mtx;
};

}  // namespace Database
}  // namespace TALVERON
