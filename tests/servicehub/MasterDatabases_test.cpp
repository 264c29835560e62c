// The master copies the build makes: each opens, passes the long check and
// holds the tables, views and rows the databases read.

#include "ExceptionLog.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace TALVERON::Database;

namespace {

// A working copy, so the tests never change the build's master files.
class MasterCopy {
public:
    explicit MasterCopy(const std::string& name) : db(dir.file(name)) {
        boost::filesystem::copy_file(std::string(VEX_MASTER_DB_DIR) + "/" + name, dir.file(name));
        db.openConnection();
    }
    SQLite& operator*() { return db; }
    SQLite* operator->() { return &db; }

private:
    vextest::TempDir dir;
    SQLite db;
};

std::set<std::string> objects(SQLite& db, const std::string& type) {
    SelectStatement s;
    s.setTable("sqlite_master");
    s.addColumn("name");
    s.getWhere().setWhereClause("type=?");
    s.getWhere().addValue(type);
    std::set<std::string> names;
    const ResultSet r = db.selectStm(s);
    for (std::size_t i = 0; i < r.size(); ++i) names.insert(r.getText(i, "name"));
    return names;
}

std::string tableSql(SQLite& db, const std::string& table) {
    SelectStatement s;
    s.setTable("sqlite_master");
    s.addColumn("sql");
    s.getWhere().setWhereClause("name=?");
    s.getWhere().addValue(table);
    const ResultSet r = db.selectStm(s);
    return r.empty() ? "" : r.getText(0, "sql");
}

TEST(MasterDatabases, HoldTheNamedTablesAndViewsAndPassTheLongCheck) {
    const struct {
        const char* file;
        std::set<std::string> tables;
        std::set<std::string> views;
    } cases[] = {
        {"users.db",
         {"zq_tbl_USER_User", "zq_tbl_USER_MD_Group", "zq_tbl_USER_MD_Right", "zq_tbl_Setting_DATA"},
         {"zq_V_USER_UserRight", "zq_v_USER_UserGroup"}},
        {"measurements.db", {"zq_tbl_MEASURE_Collection", "zq_tbl_MEASURE_Element", "zq_tbl_MEASURE_Property"}, {}},
        {"systemlog.db", {"zq_tbl_SYSLOG_LOG"}, {}},
    };
    for (const auto& c : cases) {
        MasterCopy db(c.file);
        EXPECT_TRUE(db->checkDatabase(eCheckDatabaseLong)) << c.file;
        std::set<std::string> tables;
        const ResultSet listed = db->getTables();
        for (std::size_t i = 0; i < listed.size(); ++i) tables.insert(listed.getText(i, "name"));
        EXPECT_EQ(tables, c.tables) << c.file;
        EXPECT_EQ(objects(*db, "view"), c.views) << c.file;
    }
}

TEST(MasterDatabases, KeysAreAutoincrementAndTimesAreReal) {
    const struct {
        const char* file;
        const char* table;
        const char* key;
        const char* time;  // a column read as a double, or nullptr
    } cases[] = {
        {"users.db", "zq_tbl_USER_User", "NUserID", "DTLastLogin"},
        {"users.db", "zq_tbl_USER_MD_Group", "NGroupID", nullptr},
        {"users.db", "zq_tbl_USER_MD_Right", "NRightID", nullptr},
        {"users.db", "zq_tbl_Setting_DATA", "NSettingID", nullptr},
        {"measurements.db", "zq_tbl_MEASURE_Collection", "NCollectionID", "DTStart"},
        {"measurements.db", "zq_tbl_MEASURE_Collection", "NCollectionID", "DTEnd"},
        {"measurements.db", "zq_tbl_MEASURE_Element", "NElementID", nullptr},
        {"measurements.db", "zq_tbl_MEASURE_Property", "NPropertyID", nullptr},
        {"systemlog.db", "zq_tbl_SYSLOG_LOG", "NLogID", "DTCreationDateTime"},
    };
    for (const auto& c : cases) {
        MasterCopy db(c.file);
        const std::string sql = tableSql(*db, c.table);
        EXPECT_TRUE(std::regex_search(sql, std::regex(std::string("\\b") + c.key + " +INTEGER PRIMARY KEY AUTOINCREMENT")))
            << sql;
        if (c.time == nullptr) continue;
        InsertStatement ins;
        ins.setTable(c.table);
        ins.addColumn(c.time, SQLInt{1700000000123});  // a whole number of milliseconds
        if (std::string(c.table) == "zq_tbl_USER_User") {
            ins.addColumn("SUser", std::string("u"));
            ins.addColumn("NRefGroupID", SQLInt{2});
        }
        db->insertStm(ins);
        SelectStatement sel;
        sel.setTable(c.table);
        sel.addColumn(c.time);
        const ResultSet r = db->selectStm(sel);
        ASSERT_EQ(r.size(), 1u) << c.table;
        EXPECT_EQ(r.getReal(0, c.time), 1700000000123.0) << c.table << "." << c.time;
    }
}

TEST(MasterDatabases, DeletedKeysAreNotGivenAgain) {
    MasterCopy db("systemlog.db");
    for (int i = 0; i < 3; ++i) db->executeStm("INSERT INTO zq_tbl_SYSLOG_LOG (NMID) VALUES (1)");
    db->executeStm("DELETE FROM zq_tbl_SYSLOG_LOG");
    db->executeStm("INSERT INTO zq_tbl_SYSLOG_LOG (NMID) VALUES (1)");
    EXPECT_EQ(db->lastInsertRowId(), 4);
}

class UserMaster : public ::testing::Test {
protected:
    UserMaster() : db("users.db") {}

    SQLInt addUser(const std::string& name, SQLInt role) {
        InsertStatement ins;
        ins.setTable("zq_tbl_USER_User");
        ins.addColumn("SUser", name);
        ins.addColumn("SPassword", std::string("stored-" + name));
        ins.addColumn("SHint", std::string("hint"));
        ins.addColumn("NRefGroupID", role);
        ins.addColumn("DTLastLogin", -1.0);
        db->insertStm(ins);
        return db->lastInsertRowId();
    }

    ResultSet byUser(const std::string& view, const std::vector<std::string>& columns, const std::string& name) {
        SelectStatement s;
        s.setTable(view);
        for (const auto& c : columns) s.addColumn(c);
        s.getWhere().setWhereClause("SUser=? and SPassword=?");
        s.getWhere().addValue(name);
        s.getWhere().addValue(std::string("stored-" + name));
        return db->selectStm(s);
    }

    MasterCopy db;
};

TEST_F(UserMaster, HasRolesRightsAndSettingsButNoUser) {
    EXPECT_TRUE(db->executeQuery("SELECT * FROM zq_tbl_USER_User").empty());
    const ResultSet roles =
        db->executeQuery("SELECT NGroupID, SGroup, NLangID, NGroupLevel FROM zq_tbl_USER_MD_Group ORDER BY NGroupID");
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles.getText(0, "SGroup"), "Administrator");
    EXPECT_EQ(roles.getText(1, "SGroup"), "User");

    SelectStatement settings;
    settings.setTable("zq_tbl_Setting_DATA");
    settings.addColumn("SKey");
    settings.addColumn("SValue");
    settings.getWhere().setWhereClause("SKey=? or SKey=?");
    settings.getWhere().addValue(std::string("DACT"));
    settings.getWhere().addValue(std::string("MEAS"));
    const ResultSet s = db->selectStm(settings);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.getText(0, "SKey") + "=" + s.getText(0, "SValue"), "DACT=true");
    EXPECT_EQ(s.getText(1, "SKey") + "=" + s.getText(1, "SValue"), "MEAS=true");
}

TEST_F(UserMaster, ViewsGiveRightsAndRoleOfAUser) {
    const SQLInt admin = addUser("admin", 1);
    addUser("tech", 2);

    const ResultSet rights =
        byUser("zq_V_USER_UserRight", {"NUserID", "NGroupID", "SGroup", "NRightID", "SKey", "SValue"}, "admin");
    ASSERT_EQ(rights.size(), 1u);
    EXPECT_EQ(rights.getInt(0, "NUserID"), admin);
    EXPECT_EQ(rights.getText(0, "SGroup"), "Administrator");
    EXPECT_EQ(rights.getText(0, "SKey"), "USMG");
    EXPECT_EQ(rights.getText(0, "SValue"), "true");  // the administration right

    const ResultSet techRights = byUser("zq_V_USER_UserRight", {"SKey", "SValue"}, "tech");
    ASSERT_EQ(techRights.size(), 1u);
    EXPECT_EQ(techRights.getText(0, "SValue"), "false");

    const ResultSet role = byUser("zq_v_USER_UserGroup", {"NGroupID", "SGroup", "NLangID", "NGroupLevel"}, "admin");
    ASSERT_EQ(role.size(), 1u);
    EXPECT_EQ(role.getInt(0, "NGroupID"), 1);
    EXPECT_EQ(role.getInt(0, "NLangID"), 1);
    EXPECT_EQ(role.getInt(0, "NGroupLevel"), 0);

    const ResultSet list =
        db->executeQuery("SELECT NUserID, SUser, NGroupID, SHint, DTLastLogin FROM zq_v_USER_UserGroup");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.getText(1, "SUser"), "tech");
    EXPECT_EQ(list.getReal(1, "DTLastLogin"), -1.0);

    EXPECT_TRUE(byUser("zq_V_USER_UserRight", {"SKey"}, "nobody").empty());
}

TEST_F(UserMaster, UserWithoutAnExistingRoleIsRefused) {
    EXPECT_THROW(addUser("ghost", 0), TALVERON::ExceptionLog);
    const SQLInt id = addUser("tech", 2);
    UpdateStatement up;
    up.setTable("zq_tbl_USER_User");
    up.addColumn("NRefGroupID", SQLInt{99});
    up.getWhere().setWhereClause("NUserID=?");
    up.getWhere().addValue(id);
    EXPECT_THROW(db->updateStm(up), TALVERON::ExceptionLog);
    EXPECT_EQ(db->executeQuery("SELECT * FROM zq_v_USER_UserGroup").size(), 1u);
}

}  // namespace
