#pragma once
// The connection of a closed database: statements do nothing, queries answer
// an empty result, nothing raises.

#include "database/Database.h"

namespace TALVERON {
namespace Database {

class No_Database : public Database {
public:
    bool isConnectionOpen() override { return false; }
    void closeConnection() override {}
    void openConnection() override {}
    void beginTransaction() override {}
    void commitTransaction() override {}
    void rollbackTransaction() override {}
    bool isTransactionOpen() override { return false; }
    bool checkStatus() override { return false; }
    bool checkDatabase(eCheckDatabaseTyp) override { return false; }
    ResultSet getTables() override { return ResultSet(); }
    ResultSet executeQuery(const std::string&) override { return ResultSet(); }
    void executeStm(const std::string&) override {}
    ResultSet selectStm(const SelectStatement&) override { return ResultSet(); }
    void updateStm(const UpdateStatement&) override {}
    void deleteStm(const DeleteStatement&) override {}
    void insertStm(const InsertStatement&) override {}
    SQLInt lastInsertRowId() override { return 0; }
    SQLInt changes() override { return 0; }
    Lock lockConnection() override { return Lock(mtx); }

private:
    std::recursive_mutex mtx;
};

}  // namespace Database
}  // namespace TALVERON
