// Size management of the measurement database over a real SQLite file made
// from the build's master copy: the status tick, the size figures it
// publishes, the ring buffer and the repair at open. The connection is
// opened by the base alone, so no thread of the class runs here.

#include "JV_DatabaseMeasure.h"

#include "Clock.h"
#include "ExceptionLog.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;
namespace fs = boost::filesystem;

constexpr std::uint64_t kNow = 1700000000000;
constexpr std::int64_t kUnit = JV_DatabaseMeasure::kSizeUnit;

class ProbedMeasure : public JV_DatabaseMeasure {
public:
    using JV_DatabaseBase::getDatabase;
    using JV_DatabaseMeasure::bDatabaseFull;
    using JV_DatabaseMeasure::bDatabaseOpenExternNeeded;
    using JV_DatabaseMeasure::bDatabaseOpenNeeded;
    using JV_DatabaseMeasure::bytesToDelete;
    using JV_DatabaseMeasure::checkMeasureDatabase;
    using JV_DatabaseMeasure::dGrowthPages;
    using JV_DatabaseMeasure::destinations;
    using JV_DatabaseMeasure::freePageList;
    using JV_DatabaseMeasure::i32DeleteThreadState;
    using JV_DatabaseMeasure::i32MeasureState;
    using JV_DatabaseMeasure::i64IdleTicks;
    using JV_DatabaseMeasure::i64TotalSize;
    using JV_DatabaseMeasure::i64MeasureElementID;
    using JV_DatabaseMeasure::i64MeasureStartFreeSize;
    using JV_DatabaseMeasure::i64PreviousFreePages;
    using JV_DatabaseMeasure::i64PreviousPageCount;
    using JV_DatabaseMeasure::i64PreviousPageSize;
    using JV_DatabaseMeasure::pageCount;
    using JV_DatabaseMeasure::pageSize;
    using JV_DatabaseMeasure::strDatabaseFile;
    using JV_DatabaseMeasure::strMasterFile;
    using JV_DatabaseMeasure::strTempFile;
    using JV_DatabaseMeasure::u32CheckCycleCounter;
    using JV_DatabaseMeasure::u32ConfiguredDestIdx;
    using JV_DatabaseMeasure::u64MeasureStartTime;

    // The connection only: no insert thread, nothing published.
    void openFile() { JV_DatabaseBase::open(); }
};

// A status value: the "VAL" of a SET entry of one path.
struct Status {
    std::string path;
    Json::Value value;
};

class MeasureSize : public ::testing::Test {
protected:
    MeasureSize() : clock(std::make_shared<vextest::FakeClock>(kNow)) {
        setDefaultClock(clock);
        db = std::make_unique<ProbedMeasure>();
        setDefaultClock(nullptr);
        fs::create_directories(dir.file("work"));
        Json::Value& root = master.getRootValue();
        root["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = 0;
        root["INI"]["DTBS"]["MEM"]["TIMEOUT_WRITECYCLE"] = 0;
        root["SERV"]["STAT"]["MEAS"]["VAL"] = "start";
        root["MEM"]["DEST"][0]["DEMO"] = dir.path();
        root["MEM"]["DEST"][0]["UNC"] = "/work/";
        db->JV_DatabaseBase::setMasterJSON(&master);
        db->destinations = root["MEM"]["DEST"];
        db->strDatabaseFile = dir.file("work/measurements.db");
        db->strMasterFile = std::string(VEX_MASTER_DB_DIR) + "/measurements.db";
        db->strTempFile = dir.file("work/measurements.tmp");
        db->sigTelegram.connect([this](type_pTelegram& t) { raised.push_back(*t); });
        db->sigComTelegram.connect([this](type_pTelegram& t) { toDevice.push_back(*t); });
        db->openFile();
    }
    ~MeasureSize() override { db.reset(); }

    Database::Database& sql() { return *db->getDatabase(); }
    std::int64_t count(const std::string& table, const std::string& where = "") {
        const ResultSet r = sql().executeQuery("SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
        return r.getInt(0, "count(*)");
    }
    std::int64_t usedBytes() { return (db->pageCount() - db->freePageList()) * db->pageSize(); }

    // A run with its server and measure element and, when asked, a value
    // table of `rows` rows of about 1500 bytes each, the last one ending at
    // `lastEnd`. Returns the measure element id.
    SQLInt addRun(SQLInt runId, bool finished, bool withTable, int rows = 0, double lastEnd = 0.0) {
        sql().executeStm("INSERT INTO zq_tbl_MEASURE_Collection (NCollectionID, DTStart, DTEnd, "
                         "NStartMeasureDatabaseSize, NMeasureDatabaseSize) VALUES (" +
                         std::to_string(runId) + ", 100.5, " + (finished ? "900.5" : "NULL") + ", 0, " +
                         (finished ? "4242" : "NULL") + ")");
        sql().executeStm("INSERT INTO zq_tbl_MEASURE_Property (SPropertyName, SValue) VALUES ('SVRNAME', 'box')");
        const SQLInt property = sql().lastInsertRowId();
        sql().executeStm("INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (0, 1, " +
                         std::to_string(property) + ")");
        const SQLInt server = sql().lastInsertRowId();
        sql().executeStm("INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (" +
                         std::to_string(server) + ", 2, " + std::to_string(runId) + ")");
        const SQLInt element = sql().lastInsertRowId();
        sql().executeStm("INSERT INTO zq_tbl_MEASURE_Property (SPropertyName, SValue) VALUES ('ADR', 'T1')");
        sql().executeStm("INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (" +
                         std::to_string(element) + ", 3, " + std::to_string(sql().lastInsertRowId()) + ")");
        if (withTable) addValueTable(element, rows, lastEnd);
        return element;
    }

    void addValueTable(SQLInt element, int rows, double lastEnd = 0.0, SQLInt firstRowId = 1) {
        const std::string table = "zq_tbl_MEASURE_Value_" + std::to_string(element);
        sql().executeStm("CREATE TABLE " + table + " (SValue TEXT, NNumMeasures INTEGER, DTStart REAL, DTEnd REAL)");
        addRows(element, rows, lastEnd, firstRowId);
    }

    void addRows(SQLInt element, int rows, double lastEnd = 0.0, SQLInt firstRowId = -1) {
        const std::string table = "zq_tbl_MEASURE_Value_" + std::to_string(element);
        sql().beginTransaction();
        for (int i = 0; i < rows; ++i) {
            const std::string id = firstRowId < 0 ? "NULL" : std::to_string(firstRowId + i);
            const double end = i + 1 == rows ? lastEnd : 200.0 + i;
            sql().executeStm("INSERT INTO " + table + " (ROWID, SValue, NNumMeasures, DTStart, DTEnd) VALUES (" + id +
                             ", printf('%.1500d', " + std::to_string(i) + "), 1, 0, " + std::to_string(end) + ")");
        }
        sql().commitTransaction();
    }

    // Values of every status telegram for `path` raised so far, oldest first.
    std::vector<Json::Value> sent(const std::string& path) {
        std::vector<Json::Value> out;
        for (Telegram& t : raised) {
            const Json::Value& set = t.getRootValue()["INST"]["SET"]["VAL"];
            for (const Json::Value& entry : set) {
                if (entry["DEST"]["PATH"].asString() == path) out.push_back(entry["VAL"]);
            }
        }
        return out;
    }
    std::vector<int> messages() {
        std::vector<int> out;
        for (Telegram& t : raised) {
            for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) out.push_back(m["NR"].asInt());
        }
        return out;
    }
    bool stopAsked() {
        for (Telegram& t : toDevice) {
            if (!t.getInstructionValue(InstSet, "$.SERV.FCT.STST.VAL").isNull()) return true;
        }
        return false;
    }

    void running(SQLInt element) {
        db->bDatabaseOpenNeeded = true;
        db->i64MeasureElementID = element;
        db->i32MeasureState = JV_DatabaseMeasure::eStateRunning;
    }

    vextest::TempDir dir;
    std::shared_ptr<vextest::FakeClock> clock;
    JSON::JSONObject master;
    std::unique_ptr<ProbedMeasure> db;
    std::vector<Telegram> raised;
    std::vector<Telegram> toDevice;
};

// ---- the tick

TEST_F(MeasureSize, SizeCheckRunsOnEveryCycleThPlusFirstTick) {
    struct Case {
        unsigned cycle;
        bool startAtCycle;  // as open leaves the counter
        int ticks;
        std::size_t checks;
    } cases[] = {
        {0, false, 6, 6},
        {5, false, 6, 1},
        {5, false, 12, 2},
        {5, true, 1, 1},
        {5, true, 7, 2},
    };
    vextest::LogCapture log;
    for (const Case& c : cases) {
        master.getRootValue()["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = c.cycle;
        db->JV_DatabaseBase::setMasterJSON(&master);
        db->u32CheckCycleCounter = c.startAtCycle ? c.cycle : 0;
        db->bDatabaseOpenNeeded = true;  // no idle close here
        log.mark();
        for (int i = 0; i < c.ticks; ++i) db->checkStatus();
        EXPECT_EQ(log.matching("MeasureQueueSize: 0").size(), c.checks)
            << "cycle " << c.cycle << ", " << c.ticks << " ticks";
    }
}

TEST_F(MeasureSize, IdleDatabaseClosesOnTheEighthQuietTick) {
    struct Case {
        const char* name;
        bool busy;
        bool outsideReader;
        int activityAfterTick;  // a stored telegram sets the idle count to 0; 0: none
        int closedOnTick;       // 0: stays open
    } cases[] = {
        {"quiet", false, false, 0, 8},
        {"busy", true, false, 0, 0},
        {"outside reader", false, true, 0, 0},
        {"activity after tick 5", false, false, 5, 13},
    };
    for (const Case& c : cases) {
        if (!db->isOpen()) db->openFile();
        db->i64IdleTicks = 0;
        db->bDatabaseOpenNeeded = c.busy;
        db->bDatabaseOpenExternNeeded = c.outsideReader;
        int closedOn = 0;
        for (int tick = 1; tick <= 16 && closedOn == 0; ++tick) {
            db->checkStatus();
            if (!db->isOpen()) closedOn = tick;
            if (tick == c.activityAfterTick) db->i64IdleTicks = 0;
        }
        EXPECT_EQ(closedOn, c.closedOnTick) << c.name;
    }
    // Closed, the tick does not even count.
    ASSERT_FALSE(db->isOpen());
    const std::int64_t idle = db->i64IdleTicks;
    db->checkStatus();
    EXPECT_EQ(db->i64IdleTicks, idle);
}

// ---- figures published

TEST_F(MeasureSize, FreeSpaceFiguresFollowTheCap) {
    struct Case {
        const char* name;
        bool finishedRun;
        std::function<std::int64_t(std::int64_t used)> cap;
        std::int64_t sf;
        std::int32_t sfp;  // -1: not looked at
    } cases[] = {
        {"less than a unit free counts one", true, [](std::int64_t u) { return u + 500000; }, 1, -1},
        {"nothing free", true, [](std::int64_t u) { return u; }, 0, 100},
        {"a quarter free", true, [](std::int64_t u) { return u + u / 3; }, 1, 75},
        {"empty database reports the whole cap", false, [](std::int64_t u) { return u + 5 * kUnit; }, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql().executeStm("DELETE FROM zq_tbl_MEASURE_Collection");
        if (c.finishedRun) sql().executeStm("INSERT INTO zq_tbl_MEASURE_Collection (DTStart, DTEnd) VALUES (1, 2)");
        const std::int64_t used = usedBytes();
        const std::int64_t cap = c.cap(used);
        // A fresh object: its first check.
        db.reset();
        setDefaultClock(clock);
        db = std::make_unique<ProbedMeasure>();
        setDefaultClock(nullptr);
        db->JV_DatabaseBase::setMasterJSON(&master);
        db->destinations = master.getRootValue()["MEM"]["DEST"];
        db->strDatabaseFile = dir.file("work/measurements.db");
        db->strMasterFile = std::string(VEX_MASTER_DB_DIR) + "/measurements.db";
        db->sigTelegram.connect([this](type_pTelegram& t) { raised.push_back(*t); });
        db->openFile();
        raised.clear();
        db->i64TotalSize = cap;
        db->checkStatus();
        const std::vector<Json::Value> sf = sent("$.MEM.SF.VAL");
        ASSERT_EQ(sf.size(), 1u);
        EXPECT_EQ(sf[0].asInt64(), c.sf);
        if (c.sfp >= 0) {
            EXPECT_EQ(sent("$.MEM.SFP.VAL").at(0).asInt(), c.sfp);
        }
        // Unchanged: not sent again.
        db->checkStatus();
        EXPECT_EQ(sent("$.MEM.SF.VAL").size(), 1u);
    }
}

TEST_F(MeasureSize, DestinationSpaceFromDemoAndUnc) {
    struct Case {
        const char* name;
        std::string demo;
        std::string unc;
        bool zero;
    } cases[] = {
        {"path of DEMO and UNC", dir.path(), "/work/", false},
        {"UNC missing: DEMO alone", dir.path(), "/nowhere/", false},
        {"neither exists", dir.file("gone"), "/work/", true},
    };
    std::int64_t units = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->destinations[0]["DEMO"] = c.demo;
        db->destinations[0]["UNC"] = c.unc;
        db->u32ConfiguredDestIdx = 0;
        raised.clear();
        db->i64TotalSize = usedBytes() + kUnit * units++;  // a new free size each time: sent
        db->checkStatus();
        const std::vector<Json::Value> csel = sent("$.MEM.CSEL.SIZE.VAL");
        ASSERT_EQ(csel.size(), 1u);
        const double available = static_cast<double>(fs::space(dir.path()).available) / kUnit;
        if (c.zero) {
            EXPECT_EQ(csel[0].asUInt(), 0u);
        } else {
            EXPECT_NEAR(csel[0].asDouble(), available, 2.0);
        }
    }
}

TEST_F(MeasureSize, TimeRemainingIsTheMeanOfTheLastTenEstimates) {
    const SQLInt element = addRun(1, false, true, 3, 300.0);
    running(element);
    db->i64TotalSize = usedBytes() + 100 * kUnit;
    const std::int64_t free = db->i64TotalSize - usedBytes();
    // Half as much taken since the start as is left: each estimate is twice the time run.
    db->i64MeasureStartFreeSize = free + free / 2;
    db->u64MeasureStartTime = kNow;
    std::vector<std::string> values;
    for (int second = 1; second <= 11; ++second) {
        clock->set(kNow + 1000 * second);
        db->checkStatus();
        const std::vector<Json::Value> tre = sent("$.MEM.TRE.VAL");
        ASSERT_EQ(tre.size(), static_cast<std::size_t>(second));
        values.push_back(tre.back().isNull() ? "null" : tre.back().asString());
    }
    const std::vector<std::string> expected{"null", "null", "null", "null", "null", "null",
                                            "null", "null", "null", "11",   "13"};
    EXPECT_EQ(values, expected);
    // Once the cap was reached: "0".
    db->bDatabaseFull = true;
    clock->set(kNow + 12000);
    db->checkStatus();
    EXPECT_EQ(sent("$.MEM.TRE.VAL").back().asString(), "0");
}

TEST_F(MeasureSize, RingBufferStateTellsWhetherOldRowsMayGo) {
    db->sendRingBuffer();
    EXPECT_EQ(sent("$.MEM.RING").back().asString(), "1") << "no measurement";
    running(addRun(1, false, true));
    db->sendRingBuffer();
    EXPECT_EQ(sent("$.MEM.RING").back().asString(), "3") << "only the running run";
    addRun(2, true, true);
    db->sendRingBuffer();
    EXPECT_EQ(sent("$.MEM.RING").back().asString(), "2") << "a finished run beside it";
}

// ---- growth, threshold and ring buffer

// The first check has no growth to measure: one page is assumed, not the
// page size in bytes, so a run that fills its cap loses a few rows.
TEST_F(MeasureSize, FirstCheckAtTheCapAssumesOnePageOfGrowth) {
    const SQLInt element = addRun(1, false, true, 200);
    running(element);
    ASSERT_EQ(db->freePageList(), 0);
    db->i64TotalSize = db->pageCount() * db->pageSize();
    db->checkStatus();
    EXPECT_TRUE(db->bDatabaseFull);
    EXPECT_DOUBLE_EQ(db->dGrowthPages, 1.0);
    const std::int64_t left = count("zq_tbl_MEASURE_Value_" + std::to_string(element));
    EXPECT_GE(left, 190);
    EXPECT_LT(left, 200);
    EXPECT_GE(db->freePageList(), 2);
    EXPECT_EQ(db->i32MeasureState, JV_DatabaseMeasure::eStateRunning);
    // Same page count at the next check: the estimate stays.
    db->checkStatus();
    EXPECT_DOUBLE_EQ(db->dGrowthPages, 1.0);
}

TEST_F(MeasureSize, GrowthBetweenChecksInPagesAtLeastOne) {
    const SQLInt element = addRun(1, false, true, 10);
    running(element);
    db->i64TotalSize = 1000 * kUnit;
    db->checkStatus();
    EXPECT_DOUBLE_EQ(db->dGrowthPages, 0.0) << "first check below the cap";
    const std::int64_t before = db->pageCount() - db->freePageList();
    addRows(element, 40);
    const std::int64_t grown = db->pageCount() - db->freePageList() - before;
    ASSERT_GT(grown, 10);
    db->checkStatus();
    EXPECT_DOUBLE_EQ(db->dGrowthPages, static_cast<double>(grown));
    // Shrunk: counts one page.
    sql().executeStm("DELETE FROM zq_tbl_MEASURE_Value_" + std::to_string(element) + " WHERE ROWID <= 30");
    sql().executeStm("VACUUM");
    db->checkStatus();
    EXPECT_DOUBLE_EQ(db->dGrowthPages, 1.0);
    EXPECT_FALSE(db->bDatabaseFull);
}

// Grows a running run by `rows` between two checks, the second at the cap.
class RingBuffer : public MeasureSize {
protected:
    void fillToCap(SQLInt element, int rows) {
        db->i64TotalSize = 1000 * kUnit;
        db->checkStatus();
        addRows(element, rows);
        db->i64TotalSize = usedBytes();
        raised.clear();
        db->checkStatus();
    }
    std::int64_t minRowId(SQLInt element) {
        return sql()
            .executeQuery("SELECT MIN(ROWID) AS m FROM zq_tbl_MEASURE_Value_" + std::to_string(element))
            .getInt(0, "m");
    }
};

TEST_F(RingBuffer, LoneRunAtTheCapLosesItsOldestRowsAndKeepsRunning) {
    const SQLInt element = addRun(1, false, true, 100);
    running(element);
    fillToCap(element, 20);
    const double growth = db->dGrowthPages;
    ASSERT_GT(growth, 5.0);
    EXPECT_TRUE(db->bDatabaseFull);
    EXPECT_GE(static_cast<double>(db->freePageList()), 2.0 * growth);
    EXPECT_GT(minRowId(element), 1);
    EXPECT_GT(count("zq_tbl_MEASURE_Value_" + std::to_string(element)), 60);
    EXPECT_EQ(db->i32MeasureState, JV_DatabaseMeasure::eStateRunning);
    EXPECT_FALSE(stopAsked());
    EXPECT_EQ(sent("$.MEM.SF.VAL").back().asInt64(), 0);
}

TEST_F(RingBuffer, RunBesideAFinishedRunIsStoppedAtTheCap) {
    const SQLInt older = addRun(1, true, true, 30);
    const SQLInt element = addRun(2, false, true, 100);
    running(element);
    fillToCap(element, 20);
    EXPECT_TRUE(db->bDatabaseFull);
    EXPECT_EQ(messages(), std::vector<int>{948});
    EXPECT_TRUE(stopAsked());
    EXPECT_EQ(minRowId(element), 1);
    EXPECT_EQ(count("zq_tbl_MEASURE_Value_" + std::to_string(element)), 120);
    EXPECT_EQ(count("zq_tbl_MEASURE_Value_" + std::to_string(older)), 30);
}

// Twice the estimated growth can never be freed from this table: the loop
// ends once the table is empty instead of turning for ever.
TEST_F(RingBuffer, DeletionEndsWhenNothingIsLeftToDelete) {
    const SQLInt element = addRun(1, false, true, 30);
    running(element);
    db->i64TotalSize = usedBytes();
    db->i64PreviousPageCount = 1;
    db->i64PreviousFreePages = 0;
    db->i64PreviousPageSize = db->pageSize();
    EXPECT_EXIT(
        {
            alarm(10);
            db->checkStatus();
            std::_Exit(count("zq_tbl_MEASURE_Value_" + std::to_string(element)) == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MeasureSize, BytesToDeleteRemovesRowsFromTheOldest) {
    const SQLInt element = addRun(1, false, false);
    addValueTable(element, 20, 0.0, 1000);
    db->i64MeasureElementID = element;
    db->bytesToDelete(10 * 1512);
    const std::string table = "zq_tbl_MEASURE_Value_" + std::to_string(element);
    EXPECT_EQ(count(table), 10);
    EXPECT_EQ(count(table, "ROWID < 1010"), 0);
    sql().executeStm("DELETE FROM " + table);
    EXPECT_NO_THROW(db->bytesToDelete(10 * 1512));
}

TEST_F(MeasureSize, ProbesOnAClosedConnectionNameTheirStep) {
    struct Case {
        std::function<void()> call;
        const char* step;
        const char* context;
    } cases[] = {
        {[this] { db->freePageList(); }, "(execute freelist)", "JV_DatabaseMeasure::freeSpaceSize() failed"},
        {[this] { db->pageSize(); }, "(execute page_size)", "JV_DatabaseMeasure::PageSize() failed"},
        {[this] { db->pageCount(); }, "(execute page_count)", "JV_DatabaseMeasure::PageCount() failed"},
        {[this] { db->bytesToDelete(1512); }, "(execute select Min(ROWID))", "JV_DatabaseMeasure::bytesToDelete() failed"},
        {[this] {
             db->i32MeasureState = JV_DatabaseMeasure::eStateRunning;
             db->sendRingBuffer();
         },
         "(select zq_tbl_measure_collection 3)", "JV_DatabaseMeasure::sendRingBuffer() failed"},
    };
    EXPECT_GT(db->pageSize(), 0);
    db->JV_DatabaseBase::close();
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.context << " did not fail";
        } catch (ExceptionLog& e) {
            EXPECT_EQ(std::string(e.what()), c.context);
            EXPECT_EQ(e.cause(), std::string("(THIS IS NO ERROR) isConnectionOpen not open ") + c.step);
        }
    }
}

// ---- repair

TEST_F(MeasureSize, RepairClosesUnfinishedRunsAndLeavesFinishedOnesAlone) {
    const SQLInt finished = addRun(1, true, true, 5, 880.0);
    const SQLInt withRows = addRun(2, false, true, 4, 555.5);
    const SQLInt emptyTable = addRun(3, false, true, 0);
    addRun(4, false, false);  // its value table never came to be
    // Stopped between its collection row and its measure element.
    sql().executeStm("INSERT INTO zq_tbl_MEASURE_Collection (NCollectionID, DTStart) VALUES (5, 50.0)");
    const std::int64_t elementsBefore = count("zq_tbl_MEASURE_Element");
    db->checkMeasureDatabase(false);

    const ResultSet runs = sql().executeQuery(
        "SELECT NCollectionID, DTEnd, NMeasureDatabaseSize FROM zq_tbl_MEASURE_Collection ORDER BY NCollectionID");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.getInt(0, "NCollectionID"), 1);
    EXPECT_DOUBLE_EQ(runs.getReal(0, "DTEnd"), 900.5);
    EXPECT_EQ(runs.getInt(0, "NMeasureDatabaseSize"), 4242);
    EXPECT_EQ(runs.getInt(1, "NCollectionID"), 2);
    EXPECT_DOUBLE_EQ(runs.getReal(1, "DTEnd"), 555.5);
    EXPECT_GT(runs.getInt(1, "NMeasureDatabaseSize"), 0);
    EXPECT_EQ(runs.getInt(2, "NCollectionID"), 3);
    EXPECT_DOUBLE_EQ(runs.getReal(2, "DTEnd"), 100.5);
    // Run 4 lost its server, measure and property elements; nobody else did.
    EXPECT_EQ(count("zq_tbl_MEASURE_Element"), elementsBefore - 3);
    EXPECT_EQ(count("zq_tbl_MEASURE_Element", "NType=2"), 3);
    EXPECT_EQ(count("zq_tbl_MEASURE_Value_" + std::to_string(finished)), 5);
    EXPECT_EQ(count("zq_tbl_MEASURE_Value_" + std::to_string(withRows)), 4);
    EXPECT_EQ(count("zq_tbl_MEASURE_Value_" + std::to_string(emptyTable)), 0);
}

// An orphan table's id is an element id, not a run id: run 7 and its table
// stay while the orphan table 7 goes, and the file keeps its runs.
TEST_F(MeasureSize, RepairDropsOrphanTablesOnly) {
    sql().executeStm("INSERT INTO zq_tbl_MEASURE_Collection (NCollectionID, DTStart, DTEnd) VALUES (6, 1, 2)");
    const SQLInt valid = addRun(7, true, true, 3, 99.0);
    ASSERT_LT(valid, 7);
    addValueTable(7, 4);
    addValueTable(9, 2);
    sql().executeStm("CREATE TABLE zq_tbl_MEASURE_Value_x (a)");
    db->checkMeasureDatabase(false);

    const ResultSet tables = sql().getTables();
    std::vector<std::string> names;
    for (const auto& row : tables.getRows()) names.push_back(boost::any_cast<std::string>(row.at(0)));
    const std::string validTable = "zq_tbl_MEASURE_Value_" + std::to_string(valid);
    EXPECT_NE(std::find(names.begin(), names.end(), validTable), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "zq_tbl_MEASURE_Value_7"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "zq_tbl_MEASURE_Value_9"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "zq_tbl_MEASURE_Value_x"), names.end());
    EXPECT_EQ(count(validTable), 3);
    EXPECT_EQ(count("zq_tbl_MEASURE_Collection"), 2);
    EXPECT_EQ(count("zq_tbl_MEASURE_Element", "NType=2 AND NRefID=7"), 1);
    EXPECT_EQ(db->i32DeleteThreadState, JV_DatabaseMeasure::eStateIdle);
}

}  // namespace
