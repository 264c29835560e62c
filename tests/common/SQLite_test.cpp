// The SQLite connection on real files in a temporary folder.

#include "ExceptionLog.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TALVERON::Database;
using TALVERON::ExceptionLog;

namespace {

bool sameValue(const boost::any& a, const boost::any& b) {
    if (a.type() != b.type()) return false;
    if (a.empty()) return true;
    if (a.type() == typeid(std::string)) return boost::any_cast<std::string>(a) == boost::any_cast<std::string>(b);
    if (a.type() == typeid(SQLInt)) return boost::any_cast<SQLInt>(a) == boost::any_cast<SQLInt>(b);
    return boost::any_cast<double>(a) == boost::any_cast<double>(b);
}

class SQLiteTest : public ::testing::Test {
protected:
    SQLiteTest() : db(dir.file("test.db")) { db.openConnection(); }

    // A column without declared type keeps each value as it was bound.
    void makeTable() { db.executeStm("CREATE TABLE v(id INTEGER PRIMARY KEY AUTOINCREMENT, x, r REAL)"); }

    std::string cause(const std::function<void()>& f) {
        try {
            f();
        } catch (const ExceptionLog& e) {
            return std::string(e.what()) + " <- " + e.cause();
        }
        return "no error";
    }

    vextest::TempDir dir;
    SQLite db;
};

TEST_F(SQLiteTest, OpenCreatesTheFileAndReopenClosesFirst) {
    struct stat st;
    EXPECT_EQ(stat(dir.file("test.db").c_str(), &st), 0);
    EXPECT_TRUE(db.isConnectionOpen());
    makeTable();
    db.openConnection();  // open again: still usable, table kept
    EXPECT_TRUE(db.isConnectionOpen());
    EXPECT_EQ(db.getTables().size(), 1u);
    db.closeConnection();
    EXPECT_FALSE(db.isConnectionOpen());
    db.closeConnection();  // harmless when closed
    EXPECT_NE(cause([&] { db.executeQuery("SELECT 1"); }).find("SQLite::executeQuery() failed"), std::string::npos);
}

TEST_F(SQLiteTest, BindsEveryTypeAndReadsItBack) {
    makeTable();
    struct Case {
        const char* name;
        boost::any value;
        const char* storedType;
        boost::any readBack;
    };
    const char* cText = "c-text";
    const Case cases[] = {
        {"std::string", std::string("O'Brien; DROP TABLE v"), "text", std::string("O'Brien; DROP TABLE v")},
        {"const char*", cText, "text", std::string("c-text")},
        {"SQLInt", SQLInt{std::numeric_limits<SQLInt>::min()}, "integer", SQLInt{std::numeric_limits<SQLInt>::min()}},
        {"int", -7, "integer", SQLInt{-7}},
        {"long", 123456789L, "integer", SQLInt{123456789}},
        {"long long", 5LL, "integer", SQLInt{5}},
        {"short", static_cast<short>(-3), "integer", SQLInt{-3}},
        {"unsigned", 4000000000u, "integer", SQLInt{4000000000LL}},
        {"unsigned long long", 9007199254740991ULL, "integer", SQLInt{9007199254740991LL}},
        {"bool", true, "integer", SQLInt{1}},
        {"double", 0.25, "real", 0.25},
        {"float", 1.5f, "real", 1.5},
        {"empty is NULL", boost::any(), "null", boost::any()},
    };
    for (const auto& c : cases) {
        db.executeStm("DELETE FROM v");
        InsertStatement ins;
        ins.setTable("v");
        ins.addColumn("x", c.value);
        db.insertStm(ins);
        const ResultSet r = db.executeQuery("SELECT typeof(x) AS t, x FROM v");
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_EQ(r.getText(0, "t"), c.storedType) << c.name;
        const boost::any& got = r.get(0, "x");
        ASSERT_EQ(got.type(), c.readBack.type()) << c.name;
        EXPECT_TRUE(sameValue(got, c.readBack)) << c.name;
        EXPECT_EQ(r.isNull(0, "x"), c.readBack.empty()) << c.name;
    }
}

TEST_F(SQLiteTest, RefusesValuesItCannotBindAndNamesTheStatement) {
    makeTable();
    InsertStatement ins;
    ins.setTable("v");
    ins.addColumn("x", std::vector<int>{1});
    const std::string text = cause([&] { db.insertStm(ins); });
    EXPECT_NE(text.find("SQLite::insertStm() failed"), std::string::npos) << text;
    EXPECT_NE(text.find("INSERT INTO \"v\" (\"x\") VALUES (?)"), std::string::npos) << text;
    EXPECT_NE(text.find("std::vector<int"), std::string::npos) << text;

    ins.clear();
    ins.setTable("v");
    ins.addColumn("x", std::numeric_limits<unsigned long long>::max());
    EXPECT_NE(cause([&] { db.insertStm(ins); }).find("does not fit"), std::string::npos);
    EXPECT_TRUE(db.executeQuery("SELECT * FROM v").empty());
}

TEST_F(SQLiteTest, ConditionValuesAreBoundNotInlined) {
    makeTable();
    const std::string hostile = "x' OR '1'='1";
    for (const std::string& value : {std::string("plain"), hostile}) {
        InsertStatement ins;
        ins.setTable("v");
        ins.addColumn("x", value);
        db.insertStm(ins);
    }
    SelectStatement sel;
    sel.setTable("v");
    sel.addColumn("x");
    sel.getWhere().setWhereClause("x=?");
    sel.getWhere().addValue(hostile);
    const ResultSet r = db.selectStm(sel);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.getText(0, "X"), hostile);  // column names match without regard to case
}

TEST_F(SQLiteTest, UpdateDeleteAndChanges) {
    makeTable();
    for (int i = 0; i < 5; ++i) {
        InsertStatement ins;
        ins.setTable("v");
        ins.addColumn("x", i);
        db.insertStm(ins);
        EXPECT_EQ(db.lastInsertRowId(), i + 1);
    }
    UpdateStatement up;
    up.setTable("v");
    up.addColumn("x", std::string("big"));
    up.getWhere().setWhereClause("x>=?");
    up.getWhere().addValue(2);
    db.updateStm(up);
    EXPECT_EQ(db.changes(), 3);
    DeleteStatement del;
    del.setTable("v");
    del.getWhere().setWhereClause("x=?");
    del.getWhere().addValue(std::string("big"));
    db.deleteStm(del);
    EXPECT_EQ(db.changes(), 3);
    SelectStatement rows;
    rows.setTable("v");
    rows.addColumn("ROWID");  // quoted, still the row number
    rows.setOrderBy("ROWID DESC");
    const ResultSet left = db.selectStm(rows);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(boost::any_cast<SQLInt>(left[0].at(0)), 2);
}

TEST_F(SQLiteTest, RealColumnReadsADoubleAlsoForAWholeNumber) {
    makeTable();
    InsertStatement ins;
    ins.setTable("v");
    ins.addColumn("r", SQLInt{1700000000000});
    db.insertStm(ins);
    const ResultSet r = db.executeQuery("SELECT r FROM v");
    EXPECT_EQ(r.getReal(0, "r"), 1700000000000.0);
    EXPECT_THROW(r.getInt(0, "r"), std::runtime_error);
    EXPECT_THROW(r.get(0, "nope"), std::out_of_range);
}

TEST_F(SQLiteTest, ErrorsNameTheStatement) {
    makeTable();
    const struct {
        std::function<void()> run;
        const char* context;
        const char* detail;
    } cases[] = {
        {[&] { db.executeStm("INSERT INTO missing VALUES (1)"); }, "SQLite::executeStm() failed", "no such table: missing"},
        {[&] { db.executeQuery("SELEC 1"); }, "SQLite::executeQuery() failed", "\"SELEC 1\""},
        {[&] { db.executeStm("DELETE FROM v; DROP TABLE v"); }, "SQLite::executeStm() failed", "not exactly one statement"},
        {[&] { db.executeStm("INSERT INTO v(id) VALUES (1)"); db.executeStm("INSERT INTO v(id) VALUES (1)"); },
         "SQLite::executeStm() failed", "UNIQUE constraint failed"},
        {[&] { SelectStatement s; s.setTable("v"); s.addColumn("no_such"); db.selectStm(s); },
         "SQLite::selectStm() failed", "no such column: no_such"},
    };
    for (const auto& c : cases) {
        const std::string text = cause(c.run);
        EXPECT_NE(text.find(c.context), std::string::npos) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
    EXPECT_EQ(db.getTables().size(), 1u);  // the second statement never ran
}

TEST_F(SQLiteTest, CachedStatementsStayCorrectBeyondTheCacheSize) {
    makeTable();
    const int texts = static_cast<int>(SQLite::kMaxCachedStatements) * 2 + 3;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < texts; ++i) {
            const ResultSet r = db.executeQuery("SELECT " + std::to_string(i) + " AS n");
            ASSERT_EQ(r.getInt(0, "n"), i);
        }
    }
    db.closeConnection();  // every cached statement is finalized before the close
    EXPECT_FALSE(db.isConnectionOpen());
}

TEST_F(SQLiteTest, TransactionRollsBack) {
    makeTable();
    db.beginTransaction();
    EXPECT_TRUE(db.isTransactionOpen());
    db.executeStm("INSERT INTO v(x) VALUES (1)");
    db.rollbackTransaction();
    EXPECT_FALSE(db.isTransactionOpen());
    EXPECT_TRUE(db.executeQuery("SELECT * FROM v").empty());
}

// Each thread holds the connection lock across its insert and the reads of
// changes() and lastInsertRowId(), so it sees its own statement's figures.
TEST_F(SQLiteTest, ChangesAndLastInsertRowIdUnderConcurrentUse) {
    makeTable();
    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    std::vector<std::vector<std::pair<SQLInt, int>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const int value = t * 1000 + i;
                InsertStatement ins;
                ins.setTable("v");
                ins.addColumn("x", value);
                Database::Lock lock = db.lockConnection();
                db.insertStm(ins);
                if (db.changes() != 1) seen[t].emplace_back(-1, value);
                seen[t].emplace_back(db.lastInsertRowId(), value);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<SQLInt> ids;
    for (const auto& rows : seen) {
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRounds));
        for (const auto& idValue : rows) {
            SelectStatement sel;
            sel.setTable("v");
            sel.addColumn("x");
            sel.getWhere().setWhereClause("id=?");
            sel.getWhere().addValue(idValue.first);
            const ResultSet r = db.selectStm(sel);
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r.getInt(0, "x"), idValue.second);
            ids.insert(idValue.first);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace

namespace {

// Damage done to a file with a table of 300 rows and an index on it.
using Damage = std::function<void(const std::string& path)>;

void makeFilled(const std::string& path) {
    SQLite db(path);
    db.openConnection();
    db.executeStm("CREATE TABLE t(a INTEGER, b TEXT)");
    db.executeStm("CREATE INDEX ti ON t(a)");
    db.beginTransaction();
    for (int i = 0; i < 300; ++i) {
        InsertStatement ins;
        ins.setTable("t");
        ins.addColumn("a", i);
        ins.addColumn("b", std::string(40, static_cast<char>('a' + i % 26)));
        db.insertStm(ins);
    }
    db.commitTransaction();
}

// The index claims to cover another column than the one it holds: only the
// long check compares index and table.
void indexOnWrongColumn(const std::string& path) {
    SQLite db(path);
    db.openConnection();
    db.executeStm("PRAGMA writable_schema=ON");
    db.executeStm("UPDATE sqlite_master SET sql='CREATE INDEX ti ON t(b)' WHERE name='ti'");
}

void overwriteBytes(const std::string& path, long offset, std::size_t count) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, offset, SEEK_SET);
    const std::string junk(count, '\xA5');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
}

void notADatabase(const std::string& path) { vextest::writeFile(path, std::string(8192, 'x')); }

struct CheckCase {
    const char* name;
    Damage damage;
    bool shortPasses;
    bool longPasses;
};

TEST(SQLiteCheck, ShortAndLongCheckOfDamagedFiles) {
    const CheckCase cases[] = {
        {"healthy", [](const std::string&) {}, true, true},
        {"index on the wrong column", indexOnWrongColumn, true, false},
        {"table pages overwritten", [](const std::string& p) { overwriteBytes(p, 4096 + 8, 2000); }, false, false},
        {"not a database", notADatabase, false, false},
    };
    for (const auto& c : cases) {
        vextest::TempDir dir;
        const std::string path = dir.file("check.db");
        makeFilled(path);
        c.damage(path);
        SQLite db(path);
        db.openConnection();
        for (const auto type : {eCheckDatabaseShort, eCheckDatabaseLong}) {
            const bool passes = type == eCheckDatabaseShort ? c.shortPasses : c.longPasses;
            if (passes) {
                EXPECT_TRUE(db.checkDatabase(type)) << c.name << " check " << type;
            } else {
                EXPECT_THROW(db.checkDatabase(type), TALVERON::ExceptionLog) << c.name << " check " << type;
            }
        }
    }
}

TEST(SQLiteCheck, LongCheckNamesWhatItFound) {
    vextest::TempDir dir;
    makeFilled(dir.file("i.db"));
    indexOnWrongColumn(dir.file("i.db"));
    SQLite db(dir.file("i.db"));
    db.openConnection();
    try {
        db.checkDatabase(eCheckDatabaseLong);
        FAIL() << "no error";
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "SQLite::checkDatabase() failed");
        EXPECT_NE(e.cause().find("PRAGMA integrity_check"), std::string::npos) << e.cause();
        EXPECT_NE(e.cause().find("ti"), std::string::npos) << e.cause();
    }
}

TEST(SQLiteClone, VacuumIntoGivesAReadableCopy) {
    const std::pair<const char*, Damage> cases[] = {
        {"healthy", [](const std::string&) {}},
        {"index on the wrong column", indexOnWrongColumn},
    };
    for (const auto& c : cases) {
        vextest::TempDir dir;
        makeFilled(dir.file("w.db"));
        c.second(dir.file("w.db"));
        vextest::writeFile(dir.file("clone.db"), "left over from before");
        SQLite source(dir.file("w.db"));
        source.openConnection();  // an open connection to the file does not hinder the clone
        source.tryToClone(dir.file("clone.db"));
        SQLite clone(dir.file("clone.db"));
        clone.openConnection();
        EXPECT_TRUE(clone.checkDatabase(eCheckDatabaseLong)) << c.first;
        EXPECT_EQ(clone.executeQuery("SELECT a FROM t").size(), 300u) << c.first;
        EXPECT_TRUE(vextest::readFile(dir.file("clone.db.part")).empty()) << c.first;
    }
}

TEST(SQLiteClone, UnreadableFileRaisesAndLeavesTheTarget) {
    vextest::TempDir dir;
    notADatabase(dir.file("w.db"));
    vextest::writeFile(dir.file("clone.db"), "kept");
    SQLite source(dir.file("w.db"));
    EXPECT_THROW(source.tryToClone(dir.file("clone.db")), TALVERON::ExceptionLog);
    EXPECT_EQ(vextest::readFile(dir.file("clone.db")), "kept");
    struct stat st;
    EXPECT_NE(stat(dir.file("clone.db.part").c_str(), &st), 0);
}

}  // namespace
