// Recording of measurement runs through the insert thread: start, values and
// stop, the failure paths, the queue and the classification of incoming
// telegrams, on a real SQLite file made from the build's master copy.

#include "MeasureDatabaseFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace measuretest;

namespace {

class Probe : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::sendMeasureStopTelegram;
};

class Recording : public MeasureDatabaseFixture<Probe> {};

std::vector<std::string> entryTexts(const std::string& stored) {
    // Entries are one line each, joined by ",".
    std::vector<std::string> texts;
    std::size_t from = 0;
    for (std::size_t at = stored.find("}\n,", from); at != std::string::npos; at = stored.find("}\n,", from)) {
        texts.push_back(stored.substr(from, at + 2 - from));
        from = at + 3;
    }
    texts.push_back(stored.substr(from));
    return texts;
}

TEST_F(Recording, StartValuesStopGiveOneClosedRunWithAggregatedRows) {
    openDb();
    startRun(json(R"(["1","2"])"));
    const ResultSet run = query("SELECT NCollectionID, DTEnd FROM zq_tbl_MEASURE_Collection");
    ASSERT_EQ(run.size(), 1u);
    const SQLInt id = run.getInt(0, "NCollectionID");
    EXPECT_TRUE(run.isNull(0, "DTEnd"));
    EXPECT_EQ(db->measureState(), JV_DatabaseMeasure::eStateRunning);

    // Nothing written yet: the first entry is a row of its own at once.
    send(values(json(R"([{"DU":[1000,1100],"1":["20.5","20.7"],"2":["40","41"]}])")));
    sync();
    // Three entries within the write interval wait; the fourth, later, takes them along.
    clock->advance(300);
    send(values(json(R"([{"DU":[1200],"1":["19.5"],"2":["42"]},null,{"DU":[1300],"1":["22"],"2":["39"]}])")));
    send(values(json(R"([{"DU":[1150],"1":["21"],"2":["40.5"]}])")));
    sync();
    clock->advance(kWriteCycle);
    send(values(json(R"([{"DU":[1400],"1":["20"],"2":["45"]}])")));
    sync();
    // The last entry stays pending until the stop writes it.
    clock->advance(10);
    send(values(json(R"([{"DU":[1500],"1":["18"],"2":["38"]}])")));
    stopRun(9000.0);

    const ResultSet r = rows(id, "SValue, NNumMeasures, DTStart, DTEnd, CAST(S1_MIN AS REAL) AS MIN1, "
                                 "CAST(S1_MAX AS REAL) AS MAX1, CAST(S2_MIN AS REAL) AS MIN2, "
                                 "CAST(S2_MAX AS REAL) AS MAX2");
    ASSERT_EQ(r.size(), 3u);
    const std::vector<SQLInt> counts{1, 4, 1};
    const std::vector<std::vector<double>> figures{{1000, 1100, 20.5, 20.7, 40, 41},
                                                   {1150, 1400, 19.5, 22, 39, 45},
                                                   {1500, 1500, 18, 18, 38, 38}};
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(r.getInt(i, "NNumMeasures"), counts[i]);
        const std::vector<double> got{r.getReal(i, "DTStart"), r.getReal(i, "DTEnd"), r.getReal(i, "MIN1"),
                                      r.getReal(i, "MAX1"),    r.getReal(i, "MIN2"),  r.getReal(i, "MAX2")};
        EXPECT_EQ(got, figures[i]);
    }
    // The stored text: the entries as the fast writer gives them, with
    // "SRC" 2 and the run's id, joined by "," without a trailing one.
    const std::vector<std::string> texts = entryTexts(r.getText(1, "SValue"));
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "{\"1\":[\"19.5\"],\"2\":[\"42\"],\"DU\":[1200],\"ID\":" + std::to_string(id) +
                            ",\"SRC\":2}\n");
    EXPECT_EQ(texts[3].back(), '\n');
    EXPECT_NE(r.getText(2, "SValue").back(), ',');

    const ResultSet closed = query("SELECT DTEnd FROM zq_tbl_MEASURE_Collection");
    EXPECT_EQ(closed.getReal(0, "DTEnd"), 9000.0);
    EXPECT_EQ(db->measureState(), JV_DatabaseMeasure::eStateStopped);

    // The list of stored runs names the closed run with its properties.
    const std::vector<Json::Value> lists = raisedValues("$.MEM.MTAB[]");
    ASSERT_FALSE(lists.empty());
    const Json::Value& entry = lists.back();
    EXPECT_EQ(entry["ID"].asInt64(), id);
    EXPECT_TRUE(entry["FILE"].isString());
    EXPECT_EQ(entry["STAT"].asDouble(), 5000.0);
    EXPECT_EQ(entry["STOT"].asDouble(), 9000.0);
    EXPECT_EQ(entry["SIZE"]["DIM"]["T"].asString(), "Mb");
    EXPECT_EQ(entry["ADR"], json(R"(["1","2"])"));
    EXPECT_EQ(entry["DIM"], json(R"(["C","%"])"));
    EXPECT_EQ(entry["KB"], json(R"(["K1","K2"])"));
}

// Each entry row: the channel texts of one entry, all into one row (the
// write interval holds them back until the stop).
TEST_F(Recording, ChannelExtremesSkipEmptyDashAndMissingValues) {
    struct Case {
        const char* name;
        const char* entries;  // channel "a" only
        bool stored;          // false: NULL, NULL
        double min, max;
    };
    const std::vector<Case> cases{
        {"texts, empty and dash", R"([{"DU":[1],"a":["","-","21.5","20.1","-"]}])", true, 20.1, 21.5},
        {"missing in one entry", R"([{"DU":[1],"a":["3"]},{"DU":[2]},{"DU":[3],"a":["7",null]}])", true, 3, 7},
        {"numbers as numbers", R"([{"DU":[1],"a":[-2.5,4]}])", true, -2.5, 4},
        {"no valid value", R"([{"DU":[1],"a":["","-",null]},{"DU":[2],"a":null}])", false, 0, 0},
        {"first value lowest", R"([{"DU":[1],"a":["1","5","3"]}])", true, 1, 5},
    };
    openDb();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        startRun(json(R"(["a","b"])"), i + 1);
        // The first entry of a run is written at once; the case's entries then
        // make the second row.
        send(values(json(R"([{"DU":[0],"a":["100"],"b":["1"]}])")));
        send(values(json(cases[i].entries)));
        stopRun(10.0);
        clock->advance(10 * kWriteCycle);
        const SQLInt id = query("SELECT MAX(NCollectionID) AS ID FROM zq_tbl_MEASURE_Collection").getInt(0, "ID");
        const ResultSet r = rows(id, "CAST(Sa_MIN AS REAL) AS MINA, CAST(Sa_MAX AS REAL) AS MAXA, Sb_MIN, Sb_MAX");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(r.isNull(1, "Sb_MIN"));
        EXPECT_TRUE(r.isNull(1, "Sb_MAX"));
        if (cases[i].stored) {
            EXPECT_EQ(r.getReal(1, "MINA"), cases[i].min);
            EXPECT_EQ(r.getReal(1, "MAXA"), cases[i].max);
        } else {
            EXPECT_TRUE(r.isNull(1, "MINA"));
            EXPECT_TRUE(r.isNull(1, "MAXA"));
        }
    }
}

TEST_F(Recording, EntryWithoutFirstTimeIsIgnored) {
    openDb();
    startRun(json(R"(["a"])"));
    send(values(json(R"([{"DU":[null,5],"a":["1"]},{"a":["2"]}])")));
    stopRun(10.0);
    const SQLInt id = query("SELECT NCollectionID FROM zq_tbl_MEASURE_Collection").getInt(0, "NCollectionID");
    EXPECT_EQ(rows(id).size(), 0u);
}

// The run's size is taken after the last row is written, so it counts it.
TEST_F(Recording, RunSizeCountsTheLastRow) {
    openDb();
    startRun(json(R"(["a"])"));
    send(values(json(R"([{"DU":[1],"a":["1"]}])")));
    sync();
    // A pending row of some pages, written only by the stop.
    Json::Value big(Json::arrayValue);
    for (int i = 0; i < 200; ++i) {
        Json::Value e;
        e["DU"].append(2 + i);
        e["a"].append(std::string(200, '7'));
        big.append(e);
    }
    send(values(big));
    stopRun(10.0);
    const ResultSet run = query("SELECT NStartMeasureDatabaseSize AS S, NMeasureDatabaseSize AS M "
                                "FROM zq_tbl_MEASURE_Collection");
    const SQLInt used = query("PRAGMA page_count").getInt(0, "page_count") *
                            query("PRAGMA page_size").getInt(0, "page_size") -
                        query("PRAGMA freelist_count").getInt(0, "freelist_count") *
                            query("PRAGMA page_size").getInt(0, "page_size");
    EXPECT_EQ(run.getInt(0, "M"), used - run.getInt(0, "S"));
    EXPECT_GT(run.getInt(0, "M"), 40000);
}

// A row pending when the next run starts stays with its own run.
TEST_F(Recording, PendingRowIsNotCarriedIntoTheNextRun) {
    openDb();
    startRun(json(R"(["a"])"));
    send(values(json(R"([{"DU":[1],"a":["1"]}])")));
    send(values(json(R"([{"DU":[2],"a":["2"]}])")));  // pending
    sync();
    // No STOP: the device starts again.
    startRun(json(R"(["a"])"), 2);
    send(values(json(R"([{"DU":[3],"a":["3"]}])")));
    stopRun(10.0);
    const ResultSet runs = query("SELECT NCollectionID FROM zq_tbl_MEASURE_Collection ORDER BY NCollectionID");
    ASSERT_EQ(runs.size(), 2u);
    const SQLInt first = runs.getInt(0, "NCollectionID");
    const SQLInt second = runs.getInt(1, "NCollectionID");
    const ResultSet old = rows(first, "NNumMeasures, DTStart");
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old.getReal(1, "DTStart"), 2.0);
    const ResultSet next = rows(second, "SValue, NNumMeasures, DTStart");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.getInt(0, "NNumMeasures"), 1);
    EXPECT_EQ(next.getReal(0, "DTStart"), 3.0);
    EXPECT_EQ(next.getText(0, "SValue").find("\"ID\":" + std::to_string(first) + ","), std::string::npos);
}

TEST_F(Recording, StartWithUnusableAddressesIsRefused) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"empty list", "[]"},
        {"no list", "null"},
        {"blank in a name", R"(["a b"])"},
        {"same name in two cases", R"(["ch","CH"])"},
        {"statement in a name", R"(["1 TEXT);DROP TABLE zq_tbl_MEASURE_Collection;--"])"},
    };
    openDb();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        send(startTelegram(json(cases[i].second)));
        waitForMessage(1464, i + 1);
        EXPECT_EQ(db->measureState(), JV_DatabaseMeasure::eStateError);
        // The stop request follows the message.
        waitUntil([&] { return deviceRequests().size() == i + 1; }, "stop request");
    }
    EXPECT_EQ(query("SELECT count(*) AS N FROM zq_tbl_MEASURE_Collection").getInt(0, "N"), 0);
    const Raised m = message(1464);
    EXPECT_EQ(m.destination, 34);
    EXPECT_EQ(m.body["TXT"].asString(), "Database stopped Measure on Start with Invalid Parameters");
    EXPECT_EQ(m.body["SEV"].asInt(), 3);
    const Raised request = deviceRequests().front();
    EXPECT_EQ(request.first, 2);
    EXPECT_EQ(request.destination, 16);
    Telegram sent;
    sent.getRootValue() = request.body;
    EXPECT_EQ(sent.getInstructionValue(InstSet, "$.SERV.FCT.STST.VAL").asInt(), 1);
    // Values after a refused start are dropped.
    send(values(json(R"([{"DU":[1],"a":["1"]}])")));
    sync();
    EXPECT_EQ(db->measureState(), JV_DatabaseMeasure::eStateError);
}

// A value that is no number ends the run: state 1003, message 1006, the
// device asked to stop, the waiting values dropped; the device's STOP and a
// following START still come through.
TEST_F(Recording, FailedInsertStopsTheRunButKeepsStartAndStop) {
    // All queued before the thread runs, so the failure finds them waiting.
    send(startTelegram(json(R"(["a"])")));
    send(values(json(R"([{"DU":[1],"a":["1"]}])")));
    send(values(json(R"([{"DU":[2],"a":["oops"]},{"DU":[3],"a":["3"]}])")));
    send(values(json(R"([{"DU":[4],"a":["4"]}])")));
    send(stopTelegram(20.0));
    send(values(json(R"([{"DU":[5],"a":["5"]}])")));
    send(startTelegram(json(R"(["a"])"), 30.0));
    openDb();
    waitForMessage(1006);
    waitForMessage(945, 2);
    sync();

    const Raised m = message(1006);
    EXPECT_EQ(m.destination, 34);
    EXPECT_EQ(m.body["TXT"].asString(), "Database stopped Measure on Insert");
    EXPECT_EQ(m.body["SEV"].asInt(), 1);
    ASSERT_EQ(deviceRequests().size(), 1u);
    EXPECT_EQ(deviceRequests()[0].destination, 16);

    const ResultSet runs = query("SELECT NCollectionID, DTEnd FROM zq_tbl_MEASURE_Collection ORDER BY NCollectionID");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.getReal(0, "DTEnd"), 20.0);  // the held STOP closed the failed run
    EXPECT_TRUE(runs.isNull(1, "DTEnd"));       // the held START began the next one
    const ResultSet stored = rows(runs.getInt(0, "NCollectionID"), "DTStart");
    ASSERT_EQ(stored.size(), 1u);  // only the value before the failure
    EXPECT_EQ(stored.getReal(0, "DTStart"), 1.0);
    EXPECT_EQ(rows(runs.getInt(1, "NCollectionID")).size(), 0u);
    EXPECT_EQ(db->measureState(), JV_DatabaseMeasure::eStateRunning);
}

TEST_F(Recording, FailedInsertLeavesErrorStateAndEmptyQueue) {
    openDb();
    startRun(json(R"(["a"])"));
    send(values(json(R"([{"DU":[1],"a":["abc"]}])")));
    waitForMessage(1006);
    sync();
    EXPECT_EQ(db->measureState(), JV_DatabaseMeasure::eStateError);
    send(values(json(R"([{"DU":[2],"a":["2"]}])")));
    sync();
    const SQLInt id = query("SELECT NCollectionID FROM zq_tbl_MEASURE_Collection").getInt(0, "NCollectionID");
    EXPECT_EQ(rows(id).size(), 0u);
}

TEST_F(Recording, StopRequestOnlyWhileTheMasterShowsAStartedMeasurement) {
    const std::vector<std::pair<Json::Value, std::size_t>> cases{
        {Json::Value("start"), 1}, {Json::Value("StArT"), 1}, {Json::Value("STOP"), 0}, {Json::Value(), 0}};
    openDb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStyledString());
        {
            std::lock_guard<std::mutex> lock(master.getMutex());
            master.getRootValue()["SERV"]["STAT"]["MEAS"]["VAL"] = c.first;
        }
        const std::size_t before = deviceRequests().size();
        db->sendMeasureStopTelegram();
        EXPECT_EQ(deviceRequests().size() - before, c.second);
    }
}

// The host changes the master JSON under its mutex while the insert thread
// reads it for the stop request (a race here shows under ThreadSanitizer).
TEST_F(Recording, StopRequestReadsTheMasterUnderItsMutex) {
    openDb();
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; !done; ++i) {
            {
                std::lock_guard<std::mutex> lock(master.getMutex());
                master.getRootValue()["SERV"]["STAT"]["MEAS"]["N" + std::to_string(i % 50)] = i;
            }
            std::this_thread::yield();
        }
    });
    constexpr std::size_t kFailures = 10;
    for (std::size_t i = 1; i <= kFailures; ++i) {
        send(startTelegram(json(R"(["a"])")));
        send(values(json(R"([{"DU":[1],"a":["x"]}])")));
        waitForMessage(1006, i);
    }
    waitUntil([&] { return deviceRequests().size() == kFailures; }, "stop requests");
    sync();  // the last failure has reopened the database
    done = true;
    host.join();
}

TEST_F(Recording, TelegramsAreClassifiedByTheirInstructions) {
    struct Case {
        const char* name;
        const char* body;
        bool measure, config;
        int startStop;
    };
    const std::vector<Case> cases{
        {"values", R"({"INST":{"SET":{"MEM":[{"DU":[1]}]}}})", true, false, 0},
        {"values and a start",
         R"({"INST":{"SET":{"MEM":[{"DU":[1]}],"VAL":[{"DEST":{"PATH":"$.SERV.STAT.MEAS.DTB"},"VAL":"START"}]}}})",
         true, false, 2},
        {"null values", R"({"INST":{"SET":{"MEM":null}}})", false, false, 0},
        {"start lower case", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.SERV.STAT.MEAS.DTB"},"VAL":"start"}]}}})",
         false, false, 2},
        {"stop mixed case", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.SERV.STAT.MEAS.DTB"},"VAL":"sToP"}]}}})",
         false, false, 1},
        {"other text", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.SERV.STAT.MEAS.DTB"},"VAL":"pause"}]}}})", false,
         false, 0},
        {"null value", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.SERV.STAT.MEAS.DTB"},"VAL":null}]}}})", false,
         false, 0},
        {"start as DEL", R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.SERV.STAT.MEAS.DTB"},"VAL":"START"}]}}})", false,
         false, 0},
        {"destination and size",
         R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.MEM.DSEL.VAL"},"VAL":1},{"DEST":{"PATH":"$.MEM.SIZE.VAL"},"VAL":5}]}}})",
         false, true, 0},
        {"size only", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.MEM.SIZE.VAL"},"VAL":5}]}}})", false, true, 0},
        {"destination null", R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.MEM.DSEL.VAL"},"VAL":null}]}}})", false,
         false, 0},
        {"empty body", "{}", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type_pTelegram t = std::make_unique<Telegram>();
        t->getRootValue() = json(c.body);
        EXPECT_EQ(db->isMeasureTelegram(t), c.measure);
        EXPECT_EQ(db->isConfigTelegram(t), c.config);
        EXPECT_EQ(db->isStartStopTelegram(t), c.startStop);
    }
}

TEST_F(Recording, DestinationSelectionListsTheDestinations) {
    // The configured destination's folder does not exist yet.
    master.getRootValue()["MEM"]["DEST"][0]["UNC"] = "/absent/";
    db->setMasterJSON(&master);
    db->sendMeasureDatabaseSel();
    Telegram selection = lastSetting("$.MEM.DSEL.VAL");
    EXPECT_EQ(selection.sdwDestination, 3);
    const Json::Value& set = selection.getRootValue()["INST"]["SET"]["VAL"];
    EXPECT_EQ(set[1]["VAL"].asString(), "{\"ID\":0,\"T\":\"Local\",");
    EXPECT_EQ(set[2]["VAL"].asString(), "{\"ID\":1,\"T\":\"Build\",");
    EXPECT_EQ(selection.getInstructionValue(InstDel, "$.MEM.DSEL.INP.MAX").asString(), "1");
    EXPECT_EQ(selection.getInstructionValue(InstSet, "$.MEM.DSEL.VAL").asInt(), 0);
    // MSIZ -1: the free space of the mount directory stands in.
    EXPECT_GT(selection.getInstructionValue(InstSet, "$.MEM.SIZE.VAL").asUInt64(), 0u);
    EXPECT_EQ(selection.getInstructionValue(InstSet, "$.MEM.SIZE.VAL"),
              selection.getInstructionValue(InstSet, "$.MEM.CSEL.SIZE.VAL"));
}

TEST_F(Recording, MissingDestinationGivesSizeZero) {
    master.getRootValue()["MEM"]["DEST"][0]["DEMO"] = root + "/gone";
    db->setMasterJSON(&master);
    db->sendMeasureDatabaseSel();
    Telegram selection = lastSetting("$.MEM.DSEL.VAL");
    ASSERT_FALSE(selection.getInstructionValue(InstSet, "$.MEM.SIZE.VAL").isNull());
    EXPECT_EQ(selection.getInstructionValue(InstSet, "$.MEM.SIZE.VAL").asUInt64(), 0u);
    EXPECT_EQ(selection.getInstructionValue(InstSet, "$.MEM.CSEL.SIZE.VAL").asUInt64(), 0u);
}

// A row is written early only below the engine's own text limit.
TEST(RecordingLimits, RowTextLimitIsBelowTheEngineLimit) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &handle), SQLITE_OK);
    const int limit = sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1);
    sqlite3_close(handle);
    EXPECT_LT(JV_DatabaseMeasure::kRowTextLimit + 64 * 1024, static_cast<std::size_t>(limit));
}

}  // namespace
