// The list of stored runs ("$.MEM.MTAB"): the entry of a finished run as the
// list telegram carries it, and which runs are listed.

#include "JV_DatabaseMeasure.h"

#include "MeasureDatabaseFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace measuretest;

namespace {

const char* const kListPath = "$.MEM.MTAB[]";

class StoredRunList : public MeasureDatabaseFixture<> {
protected:
    // Sets the catalogue row of a run as a test case needs it.
    void setRun(SQLInt id, const std::string& descriptionSql, const char* start, const char* end, SQLInt size) {
        query(std::string("UPDATE ") + JV_DatabaseMeasure::kCollectionTable + " SET SDescription = " +
              descriptionSql + ", DTStart = " + start + ", DTEnd = " + end +
              ", NMeasureDatabaseSize = " + std::to_string(size) + " WHERE NCollectionID = " + std::to_string(id));
    }

    // The body of the list telegram a fresh sendAllMeasures raises.
    Raised sentList() {
        {
            std::lock_guard<std::mutex> lock(mtx);
            raised.clear();
        }
        db->sendAllMeasures();
        std::lock_guard<std::mutex> lock(mtx);
        EXPECT_EQ(raised.size(), 1u);
        return raised.empty() ? Raised{} : raised.back();
    }

    // The list's entries: the DEL of the list comes first, then one SET each.
    static std::vector<Json::Value> entries(const Raised& list) {
        const Json::Value& del = list.body["INST"]["DEL"]["VAL"];
        EXPECT_EQ(del.size(), 1u);
        EXPECT_EQ(del[0]["DEST"]["PATH"].asString(), kListPath);
        std::vector<Json::Value> found;
        for (const Json::Value& e : list.body["INST"]["SET"]["VAL"]) {
            if (e.isNull()) continue;
            EXPECT_EQ(e["DEST"]["PATH"].asString(), kListPath);
            found.push_back(e["VAL"]);
        }
        return found;
    }
};

// The entry text, piece by piece as the list is specified; parsed, it must
// give exactly the raised value (number kinds included: a whole time stays
// an integer, a size keeps its six decimals' value).
TEST_F(StoredRunList, EntryOfAFinishedRun) {
    openDb();
    const SQLInt id = recordRun({"1", "2"}, {});
    ASSERT_GE(id, 0);
    const struct {
        const char* name;
        const char* descriptionSql;
        const char* file;  // the entry's "FILE" as JSON text
        const char* start;
        const char* startShown;
        const char* end;
        const char* endShown;
        SQLInt size;  // bytes
        const char* sizeShown;
    } cases[] = {
        {"size 0", "'Run'", R"("Run")", "5000", "5000", "9000", "9000", 0, "0.010000"},
        {"just below 0.009 units", "'Run'", R"("Run")", "5000", "5000", "9000", "9000", 9345, "0.010000"},
        {"just above 0.009 units", "'Run'", R"("Run")", "5000", "5000", "9000", "9000", 9346, "0.009001"},
        {"one unit", "'Run'", R"("Run")", "5000", "5000", "9000", "9000", 1038336, "1.000000"},
        {"one and a half units", "'Run'", R"("Run")", "5000", "5000", "9000", "9000", 1557504, "1.500000"},
        {"fractional times, 17 digits", "'Run'", R"("Run")", "1700000000123.4567", "1700000000123.4568", "0.1",
         "0.10000000000000001", 1038336, "1.000000"},
        {"whole time of 17 digits", "'Run'", R"("Run")", "10000000000000000", "10000000000000000", "9000", "9000",
         1038336, "1.000000"},
        {"quote and backslash in the name", R"('He said "hi" \ ok')", R"("He said \"hi\" \\ ok")", "5000",
         "5000", "9000", "9000", 1038336, "1.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRun(id, c.descriptionSql, c.start, c.end, c.size);
        const Raised list = sentList();
        EXPECT_EQ(list.first, 2);
        EXPECT_EQ(list.destination, 3);
        const std::vector<Json::Value> listed = entries(list);
        ASSERT_EQ(listed.size(), 1u);
        const std::string text = "{\"ID\":" + std::to_string(id) + ",\"FILE\":" + c.file +
                                 ",\"STAT\":" + c.startShown + ",\"STOT\":" + c.endShown +
                                 ",\"SIZE\": { \"VAL\": " + c.sizeShown + ",\"DIM\":{\"ID\":0,\"T\":\"Mb\"}}," +
                                 R"("ADR":["1","2"],"DIM":["C","%"],"KB":["K1","K2"]})";
        EXPECT_TRUE(listed[0].isObject()) << "the entry is no JSON object: " << JSON::toText(listed[0]);
        EXPECT_EQ(listed[0], json(text.c_str())) << JSON::toText(listed[0]);
    }
}

TEST_F(StoredRunList, OnlyFinishedRunsWithPropertiesAreListed) {
    openDb();
    EXPECT_TRUE(entries(sentList()).empty()) << "an empty database sends the DEL only";

    const SQLInt first = recordRun({"1"}, {});
    const SQLInt second = recordRun({"1"}, {});
    ASSERT_GE(second, 0);
    startRun(json(R"(["1"])"), 3);
    const SQLInt running = runningRun();
    ASSERT_GE(running, 0);
    std::vector<SQLInt> ids;
    for (const Json::Value& e : entries(sentList())) ids.push_back(e["ID"].asInt64());
    EXPECT_EQ(ids, (std::vector<SQLInt>{first, second})) << "the running run is not listed";

    // A finished run whose measure element has lost its properties.
    query(std::string("DELETE FROM ") + JV_DatabaseMeasure::kElementTable +
          " WHERE NType IN (3, 4, 5) AND NParentElementID = (SELECT NElementID FROM " +
          JV_DatabaseMeasure::kElementTable + " WHERE NType = 2 AND NRefID = " + std::to_string(first) + ")");
    ids.clear();
    for (const Json::Value& e : entries(sentList())) ids.push_back(e["ID"].asInt64());
    EXPECT_EQ(ids, (std::vector<SQLInt>{second}));
}

}  // namespace
