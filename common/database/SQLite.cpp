#include "database/SQLite.h"

#include "ExceptionLog.h"
#include "database/DatabaseError.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace TALVERON {
namespace Database {

namespace {

// Resets a statement when its use ends, also by an error.
class StatementUse {
public:
    explicit StatementUse(SQLiteStatement& s) : statement(s) {}
    ~StatementUse() { statement.reset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    SQLiteStatement& statement;
};

struct HandleCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

// VACUUM INTO copies indexes as they are; built again from the rows, an
// index that disagreed with its table is whole in the copy.
void vReindex(const std::string& path) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    Handle copy(handle);
    if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(handle, rc, "open clone", path);
    SQLiteStatement reindex(handle, "REINDEX");
    reindex.step();
}

std::string strCell(const boost::any& cell) {
    const std::string* text = boost::any_cast<std::string>(&cell);
    return text != nullptr ? *text : "";
}

}  // namespace

SQLite::SQLite(const std::string& path) : strPath(path) {}

SQLite::~SQLite() {
    try {
        closeConnection();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "SQLite::~SQLite() failed", __FILE__, __LINE__);
    }
}

void SQLite::setBusyTimeoutMillis(int ms) {
    Lock lock(mtx);
    iBusyTimeoutMillis = ms;
}

bool SQLite::isConnectionOpen() {
    Lock lock(mtx);
    return db != nullptr;
}

void SQLite::requireOpen() const {
    if (db == nullptr) throw std::runtime_error("connection to \"" + strPath + "\" is not open");
}

void SQLite::closeHandle() {
    cache.clear();  // finalizes every statement first
    if (db == nullptr) return;
    sqlite3* handle = db;
    db = nullptr;
    const int rc = sqlite3_close_v2(handle);
    if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(nullptr, rc, "close", strPath);
}

void SQLite::closeConnection() {
    try {
        Lock lock(mtx);
        closeHandle();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::closeConnection() failed");
    }
}

void SQLite::openConnection() {
    try {
        Lock lock(mtx);
        closeHandle();
        sqlite3* handle = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        int rc = sqlite3_open_v2(strPath.c_str(), &handle, flags, nullptr);
        Handle guard(handle);
        if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(handle, rc, "open", strPath);
        rc = sqlite3_extended_result_codes(handle, 1);
        if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(handle, rc, "extended result codes of", strPath);
        // A double-quoted name that matches no column is an error, never a text.
        rc = sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(handle, rc, "quoting rules of", strPath);
        rc = sqlite3_busy_timeout(handle, iBusyTimeoutMillis);
        if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(handle, rc, "busy timeout of", strPath);
        db = guard.release();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::openConnection() failed");
    }
}

SQLiteStatement& SQLite::prepared(const std::string& sql) {
    const auto found = cache.find(sql);
    if (found != cache.end()) return *found->second;
    if (cache.size() >= kMaxCachedStatements) cache.clear();
    auto statement = std::make_unique<SQLiteStatement>(db, sql);
    return *cache.emplace(sql, std::move(statement)).first->second;
}

ResultSet SQLite::query(const std::string& sql, const std::vector<boost::any>& values) {
    requireOpen();
    SQLiteStatement& statement = prepared(sql);
    StatementUse use(statement);
    statement.bind(values);
    ResultSet result;
    std::vector<std::string> names;
    for (int i = 0; i < statement.columnCount(); ++i) names.push_back(statement.columnName(i));
    result.setColumns(names);
    while (statement.step()) {
        ResultSet::Row row;
        row.reserve(names.size());
        for (int i = 0; i < statement.columnCount(); ++i) row.push_back(statement.column(i));
        result.addRow(std::move(row));
    }
    return result;
}

void SQLite::run(const std::string& sql, const std::vector<boost::any>& values) {
    requireOpen();
    SQLiteStatement& statement = prepared(sql);
    StatementUse use(statement);
    statement.bind(values);
    while (statement.step()) {
    }
}

void SQLite::beginTransaction() {
    try {
        Lock lock(mtx);
        run("BEGIN", {});
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::beginTransaction() failed");
    }
}

void SQLite::commitTransaction() {
    try {
        Lock lock(mtx);
        run("COMMIT", {});
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::commitTransaction() failed");
    }
}

void SQLite::rollbackTransaction() {
    try {
        Lock lock(mtx);
        run("ROLLBACK", {});
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::rollbackTransaction() failed");
    }
}

bool SQLite::isTransactionOpen() {
    Lock lock(mtx);
    return db != nullptr && sqlite3_get_autocommit(db) == 0;
}

bool SQLite::checkStatus() {
    try {
        Lock lock(mtx);
        if (db == nullptr) return false;
        query("SELECT count(*) FROM sqlite_master", {});
        return true;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::checkStatus() failed");
    }
}

bool SQLite::checkDatabase(eCheckDatabaseTyp type) {
    try {
        const char* sql = nullptr;
        if (type == eCheckDatabaseShort) sql = "PRAGMA quick_check";
        else if (type == eCheckDatabaseLong) sql = "PRAGMA integrity_check";
        else throw std::invalid_argument("unknown check " + std::to_string(static_cast<int>(type)));
        Lock lock(mtx);
        const ResultSet result = query(sql, {});
        if (result.size() == 1 && strCell(result[0].at(0)) == "ok") return true;
        std::string findings;
        for (std::size_t i = 0; i < result.size() && i < 5; ++i) findings += "; " + strCell(result[i].at(0));
        throw std::runtime_error(std::string(sql) + " of \"" + strPath + "\" failed" + findings);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::checkDatabase() failed");
    }
}

ResultSet SQLite::getTables() {
    try {
        Lock lock(mtx);
        return query("SELECT name FROM sqlite_master WHERE type=? AND substr(name,1,7)<>? ORDER BY name",
                     {std::string("table"), std::string("sqlite_")});
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::getTables() failed");
    }
}

ResultSet SQLite::executeQuery(const std::string& sql) {
    try {
        Lock lock(mtx);
        return query(sql, {});
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::executeQuery() failed");
    }
}

void SQLite::executeStm(const std::string& sql) {
    try {
        Lock lock(mtx);
        run(sql, {});
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::executeStm() failed");
    }
}

ResultSet SQLite::selectStm(const SelectStatement& statement) {
    try {
        const RenderedStatement rendered = statement.render();
        Lock lock(mtx);
        return query(rendered.strSQL, rendered.values);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::selectStm() failed");
    }
}

void SQLite::updateStm(const UpdateStatement& statement) {
    try {
        const RenderedStatement rendered = statement.render();
        Lock lock(mtx);
        run(rendered.strSQL, rendered.values);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::updateStm() failed");
    }
}

void SQLite::deleteStm(const DeleteStatement& statement) {
    try {
        const RenderedStatement rendered = statement.render();
        Lock lock(mtx);
        run(rendered.strSQL, rendered.values);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::deleteStm() failed");
    }
}

void SQLite::insertStm(const InsertStatement& statement) {
    try {
        const RenderedStatement rendered = statement.render();
        Lock lock(mtx);
        run(rendered.strSQL, rendered.values);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "SQLite::insertStm() failed");
    }
}

SQLInt SQLite::lastInsertRowId() {
    Lock lock(mtx);
    return db != nullptr ? sqlite3_last_insert_rowid(db) : 0;
}

SQLInt SQLite::changes() {
    Lock lock(mtx);
    return db != nullptr ? sqlite3_changes64(db) : 0;
}

Database::Lock SQLite::lockConnection() { return Lock(mtx); }

void SQLite::tryToClone(const std::string& target) {
    const std::string part = target + ".part";
    try {
        if (std::remove(part.c_str()) != 0 && errno != ENOENT) {
            throw std::runtime_error("cannot remove \"" + part + "\": " + std::strerror(errno));
        }
        sqlite3* handle = nullptr;
        const int rc = sqlite3_open_v2(strPath.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        Handle source(handle);
        if (rc != SQLITE_OK) throw DatabaseError::fromSQLite(handle, rc, "open for clone", strPath);
        {
            SQLiteStatement vacuum(handle, "VACUUM INTO ?");
            vacuum.bind({part});
            vacuum.step();
        }
        source.reset();
        vReindex(part);
        if (std::rename(part.c_str(), target.c_str()) != 0) {
            throw std::runtime_error("cannot rename \"" + part + "\" to \"" + target + "\": " + std::strerror(errno));
        }
    } catch (std::exception& e) {
        std::remove(part.c_str());
        VEX_THROW_LOG(e, "SQLite::tryToClone() failed");
    }
}

}  // namespace Database
}  // namespace TALVERON
