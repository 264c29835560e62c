// The connection manager and the stand-in of a closed database.

#include "TempDir.h"
#include "database/ConnectionManager.h"
#include "database/SQLite.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace TALVERON::Database;

namespace {

// A real connection that counts its deletions.
class CountedSQLite : public SQLite {
public:
    explicit CountedSQLite(const std::string& path) : SQLite(path) {}
    ~CountedSQLite() override { ++deleted; }
    static std::atomic<int> deleted;
};
std::atomic<int> CountedSQLite::deleted{0};

class ConnectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override { CountedSQLite::deleted = 0; }
    std::shared_ptr<CountedSQLite> make(const std::string& name) {
        auto db = std::make_shared<CountedSQLite>(dir.file(name));
        db->openConnection();
        return db;
    }
    vextest::TempDir dir;
};

TEST_F(ConnectionManagerTest, AbsentNameGivesAClosedStandInThatDoesNothing) {
    ConnectionManager manager;
    const std::shared_ptr<Database> none = manager.getConnection("DatabaseVexora");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isConnectionOpen());
    EXPECT_FALSE(none->checkStatus());
    EXPECT_FALSE(none->checkDatabase(eCheckDatabaseLong));
    EXPECT_FALSE(none->isTransactionOpen());
    EXPECT_TRUE(none->getTables().empty());
    EXPECT_TRUE(none->executeQuery("SELECT 1").empty());
    SelectStatement sel;  // not even rendered: a bad statement does not raise either
    EXPECT_TRUE(none->selectStm(sel).empty());
    EXPECT_NO_THROW(none->executeStm("DROP TABLE x"));
    EXPECT_NO_THROW(none->insertStm(InsertStatement()));
    EXPECT_NO_THROW(none->updateStm(UpdateStatement()));
    EXPECT_NO_THROW(none->deleteStm(DeleteStatement()));
    EXPECT_NO_THROW(none->openConnection());
    EXPECT_FALSE(none->isConnectionOpen());
    EXPECT_EQ(none->changes(), 0);
    EXPECT_EQ(none->lastInsertRowId(), 0);
}

TEST_F(ConnectionManagerTest, ClosesWhatItLetsGoAndFreesItWithTheLastHolder) {
    {
        ConnectionManager manager;
        manager.addConnection("A", make("a.db"));
        const std::shared_ptr<Database> a = manager.getConnection("A");
        manager.addConnection("A", a);  // the same object again: kept
        EXPECT_EQ(manager.getConnection("A"), a);
        EXPECT_TRUE(a->isConnectionOpen());

        manager.addConnection("A", make("b.db"));  // another object: the first is closed
        EXPECT_FALSE(a->isConnectionOpen());
        EXPECT_EQ(CountedSQLite::deleted, 0);  // still held here
        EXPECT_THROW(a->executeQuery("SELECT 1"), std::exception);
        const std::shared_ptr<Database> b = manager.getConnection("A");
        EXPECT_NE(b, a);
        EXPECT_TRUE(b->isConnectionOpen());

        manager.removeConnection("A");
        EXPECT_FALSE(b->isConnectionOpen());
        EXPECT_FALSE(manager.getConnection("A")->isConnectionOpen());
        EXPECT_NO_THROW(manager.removeConnection("A"));
        EXPECT_EQ(CountedSQLite::deleted, 0);

        manager.addConnection("C", make("c.db"));
    }
    // a and b went with their holders, c with the manager.
    EXPECT_EQ(CountedSQLite::deleted, 3);
}

}  // namespace
