// The export's reads of a stored run: row count, first ROWID and blocks of
// row texts, on runs recorded through the insert thread.

#include "JV_DatabaseMeasure.h"

#include "ExceptionLog.h"
#include "MeasureDatabaseFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace measuretest;

namespace {

constexpr SQLInt kLargestRowid = std::numeric_limits<SQLInt>::max();

class Rows : public MeasureDatabaseFixture<> {
protected:
    // A finished run of `count` rows, one entry each.
    SQLInt runWithRows(int count) {
        std::vector<RunEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back({1000.0 + i, {Json::Value(std::to_string(i))}});
        return recordRun({"1"}, entries);
    }
    // SValue of the run's rows in ROWID order, as the file holds them.
    std::vector<std::string> storedTexts(SQLInt id) {
        const ResultSet r = rows(id, "SValue");
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < r.size(); ++i) texts.push_back(r.getText(i, "SValue"));
        return texts;
    }
    SQLInt firstRowid(SQLInt id) { return rows(id, "ROWID AS R").getInt(0, "R"); }
};

TEST_F(Rows, RunWithoutRowsReadsAsEmpty) {
    openDb();
    const SQLInt id = recordRun({"1"}, {});
    ASSERT_GE(id, 0);
    EXPECT_EQ(db->getMeasureRowCount(id), 0);
    EXPECT_EQ(db->getMeasureRowStartPosition(id), 0);
    std::vector<std::string> out{"kept"};
    db->getMeasureTelegrams(id, 0, out, 100);
    EXPECT_EQ(out, std::vector<std::string>{"kept"});
}

// The export's loop: count rows from the start position in ROWID blocks.
TEST_F(Rows, BlocksFromTheStartGiveEveryRowOnceInOrder) {
    openDb();
    runWithRows(2);  // another run's table beside it
    const SQLInt id = runWithRows(5);
    ASSERT_GE(id, 0);
    const std::vector<std::string> stored = storedTexts(id);
    ASSERT_EQ(stored.size(), 5u);
    ASSERT_NE(stored[0], stored[1]);

    EXPECT_EQ(db->getMeasureRowCount(id), 5);
    const SQLInt start = db->getMeasureRowStartPosition(id);
    EXPECT_EQ(start, firstRowid(id));
    std::vector<std::string> out{"kept"};
    for (SQLInt at = start; at < start + 5; at += 2) db->getMeasureTelegrams(id, at, out, 2);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), stored.begin(), stored.end());
    EXPECT_EQ(out, expected) << "appended, not replaced";

    // The ring buffer takes rows from the start: the reads follow.
    query("DELETE FROM " + valueTable(id) + " WHERE ROWID = " + std::to_string(start));
    EXPECT_EQ(db->getMeasureRowCount(id), 4);
    EXPECT_EQ(db->getMeasureRowStartPosition(id), start + 1);
}

TEST_F(Rows, BlocksAtTheEdges) {
    openDb();
    const SQLInt id = runWithRows(5);
    ASSERT_GE(id, 0);
    const std::vector<std::string> stored = storedTexts(id);
    const SQLInt start = firstRowid(id);
    const struct {
        const char* name;
        SQLInt position;  // from the first ROWID
        SQLInt count;
        std::vector<std::size_t> rows;
    } cases[] = {
        {"count 0", 0, 0, {}},
        {"negative count", 2, -3, {}},
        {"start beyond the last row", 5, 3, {}},
        {"block past the end", 3, 10, {3, 4}},
        {"block before the start", -2, 3, {0}},
        {"one row", 2, 1, {2}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        db->getMeasureTelegrams(id, start + c.position, out, c.count);
        std::vector<std::string> expected;
        for (std::size_t i : c.rows) expected.push_back(stored[i]);
        EXPECT_EQ(out, expected) << c.name;
    }
}

// position + count would pass the largest 64-bit value.
TEST_F(Rows, BlockReachingPastTheLargestRowidTakesTheRest) {
    openDb();
    const SQLInt id = runWithRows(1);
    ASSERT_GE(id, 0);
    const std::string table = valueTable(id);
    for (SQLInt rowid : {kLargestRowid - 1, kLargestRowid}) {
        query("INSERT INTO " + table + " (ROWID, SValue) VALUES (" + std::to_string(rowid) + ", 'row " +
              std::to_string(rowid) + "')");
    }
    std::vector<std::string> out;
    db->getMeasureTelegrams(id, kLargestRowid - 1, out, 10);
    EXPECT_EQ(out, (std::vector<std::string>{"row " + std::to_string(kLargestRowid - 1),
                                             "row " + std::to_string(kLargestRowid)}));
    out.clear();
    db->getMeasureTelegrams(id, kLargestRowid, out, kLargestRowid);
    EXPECT_EQ(out.size(), 1u);
}

// The export may read while the database has closed itself as idle.
TEST_F(Rows, ReadsOpenAClosedDatabase) {
    openDb();
    const SQLInt id = runWithRows(3);
    ASSERT_GE(id, 0);
    db->close();
    ASSERT_FALSE(db->isOpen());
    EXPECT_EQ(db->getMeasureRowCount(id), 3);
    EXPECT_TRUE(db->isOpen());
}

// An id without a measure element names no table.
TEST_F(Rows, RunWithoutMeasureElementFailsWithTheOperationsText) {
    openDb();
    const SQLInt id = runWithRows(1);
    ASSERT_GE(id, 0);
    std::vector<std::string> out;
    const struct {
        const char* text;
        std::function<void(SQLInt)> read;
    } operations[] = {
        {"JV_DatabaseMeasure::getMeasureRowCount() failed", [&](SQLInt m) { db->getMeasureRowCount(m); }},
        {"JV_DatabaseMeasure::getMeasureRowStartPosition() failed",
         [&](SQLInt m) { db->getMeasureRowStartPosition(m); }},
        {"JV_DatabaseMeasure::getMeasureTelegrams() failed", [&](SQLInt m) { db->getMeasureTelegrams(m, 0, out, 10); }},
    };
    for (const SQLInt unknown : {id + 1000, SQLInt{-1}}) {
        for (const auto& op : operations) {
            try {
                op.read(unknown);
                ADD_FAILURE() << op.text << " did not fail for " << unknown;
            } catch (const ExceptionLog& e) {
                EXPECT_STREQ(e.what(), op.text);
                EXPECT_EQ(e.cause(), "JV_DatabaseMeasure::getElementIDbyMeasureID() failed");
            }
        }
    }
    EXPECT_TRUE(out.empty());
}

}  // namespace
