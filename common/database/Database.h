#pragma once
// A database connection. Queries return a ResultSet; SQL errors raise. The
// connection lock makes a statement, its result and changes() /
// lastInsertRowId() one unit for a caller that holds it across them.

#include "database/DeleteStatement.h"
#include "database/InsertStatement.h"
#include "database/ResultSet.h"
#include "database/SQLInt.h"
#include "database/SelectStatement.h"
#include "database/UpdateStatement.h"

#include <mutex>
#include <string>

namespace TALVERON {
namespace Database {

enum eCheckDatabaseTyp {
    eCheckDatabaseShort = 1,  // PRAGMA quick_check
    eCheckDatabaseLong = 2,   // PRAGMA integrity_check
};

class Database {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    virtual ~Database() = default;

    virtual bool isConnectionOpen() = 0;
    virtual void closeConnection() = 0;
    // Creates a missing file; an open connection is closed and opened again.
    virtual void openConnection() = 0;
    virtual void beginTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
    virtual bool isTransactionOpen() = 0;
    virtual bool checkStatus() = 0;
    // True when the check passes; raises when it fails.
    virtual bool checkDatabase(eCheckDatabaseTyp type) = 0;
    // One row per table; the first value is its name.
    virtual ResultSet getTables() = 0;
    virtual ResultSet executeQuery(const std::string& sql) = 0;
    virtual void executeStm(const std::string& sql) = 0;
    virtual ResultSet selectStm(const SelectStatement& statement) = 0;
    virtual void updateStm(const UpdateStatement& statement) = 0;
    virtual void deleteStm(const DeleteStatement& statement) = 0;
    virtual void insertStm(const InsertStatement& statement) = 0;

    // Of the last statement on this connection.
    virtual SQLInt lastInsertRowId() = 0;
    virtual SQLInt changes() = 0;
    virtual Lock lockConnection() = 0;
};

}  // namespace Database
}  // namespace TALVERON
