// The catalogue of runs, their properties and value tables on a real SQLite
// file made from the build's master copy.

#include "JV_DatabaseMeasure.h"

#include "ExceptionLog.h"
#include "JsonText.h"
#include "TempDir.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;

namespace {

const std::string kMaster = std::string(VEX_MASTER_DB_DIR) + "/measurements.db";

// The schema operations in reach of the test, on a file opened by the base
// alone (no threads, nothing published).
class Probe : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::bValidMeasureAddresses;
    using JV_DatabaseMeasure::deleteMeasureName;
    using JV_DatabaseMeasure::deleteMeasureProperties;
    using JV_DatabaseMeasure::deleteMeasureValueTable;
    using JV_DatabaseMeasure::deleteServerName;
    using JV_DatabaseMeasure::generateMeasureValueTable;
    using JV_DatabaseMeasure::getElementIDbyMeasureID;
    using JV_DatabaseMeasure::getMeasurePropertybyElementID;
    using JV_DatabaseMeasure::getParentElementID;
    using JV_DatabaseMeasure::i64CollectionID;
    using JV_DatabaseMeasure::i64MeasureElementID;
    using JV_DatabaseMeasure::i64ServerElementID;
    using JV_DatabaseMeasure::i64ServerPropertyID;
    using JV_DatabaseMeasure::i64StartSize;
    using JV_DatabaseMeasure::insertMeasureName;
    using JV_DatabaseMeasure::insertMeasureProperties;
    using JV_DatabaseMeasure::insertServerName;
    using JV_DatabaseMeasure::isMeasureTablePresent;
    using JV_DatabaseMeasure::measureAddresses;
    using JV_DatabaseMeasure::strValueTable;

    void openFile(const std::string& working) {
        strDatabaseFile = working;
        strMasterFile = kMaster;
        strTempFile = working + ".tmp";
        strWebServerName = "box";
        JV_DatabaseBase::open();
    }
    void closeFile() { JV_DatabaseBase::close(); }
    Database::Database& sql() { return *getDatabase(); }

    // What a start writes, in the start's order.
    void startRun(type_pTelegram& start) {
        i64ServerPropertyID = i64ServerElementID = i64CollectionID = i64MeasureElementID = -1;
        insertServerName(start);
        insertMeasureName(start);
        insertMeasureProperties(start);
        generateMeasureValueTable(start);
    }
};

// Only the parts given: an empty text leaves its instruction out.
type_pTelegram startTelegram(const std::string& adr = R"(["1","2"])", const std::string& dim = "",
                             const std::string& kb = "", const std::string& description = "",
                             const std::string& startTime = "") {
    auto t = std::make_unique<Telegram>();
    t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.DTB", R"("START")", 0);
    if (!description.empty()) t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.FILE.VAL", description, 0);
    if (!startTime.empty()) t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.STAT", startTime, 0);
    if (!adr.empty()) t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.ADR", adr, 0);
    if (!dim.empty()) t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.DIM", dim, 0);
    if (!kb.empty()) t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.KB", kb, 0);
    return t;
}

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(JSON::parse(text, v)) << text;
    return v;
}

class MeasureSchema : public ::testing::Test {
protected:
    MeasureSchema() { db.openFile(dir.file("measurements.db")); }

    SQLInt count(const std::string& table, const std::string& where = "1=1") {
        return db.sql().executeQuery("SELECT count(*) AS n FROM " + table + " WHERE " + where).getInt(0, "n");
    }
    std::string createText(const std::string& name) {
        const ResultSet r = db.sql().executeQuery("SELECT sql FROM sqlite_master WHERE name='" + name + "'");
        return r.empty() ? "" : r.getText(0, "sql");
    }
    std::size_t tableCount() { return db.sql().getTables().size(); }
    void fill(const std::string& table, int rows) {
        if (rows == 0) return;
        db.sql().executeStm("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" +
                            std::to_string(rows) + ") INSERT INTO " + table + "(NNumMeasures) SELECT x FROM c");
    }

    vextest::TempDir dir;
    Probe db;
};

// The statements of one start, read back from the file: the rows of the
// element tree, the texts of the properties and the value table's DDL.
TEST_F(MeasureSchema, StartWritesTheCatalogueAndTheValueTableOfTwoChannels) {
    type_pTelegram start = startTelegram(R"(["1","2"])", R"(["V","A"])", R"(["x","y"])", R"("Run A")", "1700000000123.5");
    db.startRun(start);

    const SQLInt server = db.i64ServerElementID;
    const SQLInt measure = db.i64MeasureElementID;
    const SQLInt run = db.i64CollectionID;
    ResultSet rows = db.sql().executeQuery("SELECT SDescription, DTStart, DTEnd, NStartMeasureDatabaseSize "
                                           "FROM zq_tbl_MEASURE_Collection WHERE NCollectionID=" +
                                           std::to_string(run));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.getText(0, "SDescription"), "Run A");
    EXPECT_EQ(rows.getReal(0, "DTStart"), 1700000000123.5);
    EXPECT_TRUE(rows.isNull(0, "DTEnd"));
    const ResultSet pages = db.sql().executeQuery("PRAGMA page_size");
    EXPECT_GT(db.i64StartSize, 0);
    EXPECT_EQ(db.i64StartSize % pages.getInt(0, "page_size"), 0);
    EXPECT_EQ(rows.getInt(0, "NStartMeasureDatabaseSize"), db.i64StartSize);

    // Element tree: type, parent, and the name and value of what it refers to.
    rows = db.sql().executeQuery(
        "SELECT e.NElementID AS id, e.NParentElementID AS parent, e.NType AS type, e.NRefID AS ref, "
        "p.SPropertyName AS name, p.SValue AS value FROM zq_tbl_MEASURE_Element e "
        "LEFT JOIN zq_tbl_MEASURE_Property p ON p.NPropertyID = e.NRefID AND e.NType <> 2 ORDER BY e.NElementID");
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        SQLInt parent;
        SQLInt type;
        const char* name;
        const char* value;
    } expected[] = {{0, 1, "SVRNAME", "box"},
                    {server, 2, nullptr, nullptr},
                    {measure, 3, "ADR", "[\"1\",\"2\"]\n"},
                    {measure, 4, "DIM", "[\"V\",\"A\"]\n"},
                    {measure, 5, "KB", "[\"x\",\"y\"]\n"}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.getInt(i, "parent"), expected[i].parent);
        EXPECT_EQ(rows.getInt(i, "type"), expected[i].type);
        if (expected[i].name == nullptr) {
            EXPECT_EQ(rows.getInt(i, "ref"), run);
        } else {
            EXPECT_EQ(rows.getText(i, "name"), expected[i].name);
            EXPECT_EQ(rows.getText(i, "value"), expected[i].value);
        }
    }
    EXPECT_EQ(rows.getInt(0, "id"), server);
    EXPECT_EQ(rows.getInt(0, "ref"), db.i64ServerPropertyID);
    EXPECT_EQ(rows.getInt(1, "id"), measure);

    const std::string table = "zq_tbl_MEASURE_Value_" + std::to_string(measure);
    EXPECT_EQ(db.strValueTable(measure), table);
    EXPECT_EQ(createText(table), "CREATE TABLE " + table +
                                     "(SValue TEXT,NNumMeasures INTEGER,DTStart REAL,DTEnd REAL,"
                                     "S1_MIN TEXT,S1_MAX TEXT,S2_MIN TEXT,S2_MAX TEXT)");
    EXPECT_EQ(createText(table + "_INDEX"),
              "CREATE INDEX " + table + "_INDEX ON " + table + "(DTStart,DTEnd,S1_MIN,S1_MAX,S2_MIN,S2_MAX)");
    EXPECT_EQ(db.measureAddresses, json(R"(["1","2"])"));

    std::vector<std::string> list{"before"};
    db.getMeasurePropertybyElementID(measure, 3, list);
    EXPECT_EQ(list, (std::vector<std::string>{"before", "1", "2"}));
}

// Two starts without a start time both have DTStart 0: each run must get
// its own collection row, not the first one with that time.
TEST_F(MeasureSchema, RunsWithTheSameStartTimeEachGetTheirOwnCollectionRowAndServerElement) {
    type_pTelegram first = startTelegram();
    db.startRun(first);
    const SQLInt firstRun = db.i64CollectionID;
    const SQLInt firstServer = db.i64ServerElementID;
    type_pTelegram second = startTelegram();
    db.startRun(second);

    EXPECT_NE(db.i64CollectionID, firstRun);
    EXPECT_EQ(db.i64CollectionID, db.sql().executeQuery("SELECT max(NCollectionID) AS n FROM "
                                                        "zq_tbl_MEASURE_Collection").getInt(0, "n"));
    SQLInt element = 0;
    db.getElementIDbyMeasureID(db.i64CollectionID, element);
    EXPECT_EQ(element, db.i64MeasureElementID);
    db.getElementIDbyMeasureID(firstRun, element);
    EXPECT_NE(element, db.i64MeasureElementID);
    EXPECT_NE(db.i64ServerElementID, firstServer);
    EXPECT_EQ(count("zq_tbl_MEASURE_Property", "SPropertyName='SVRNAME'"), 2);
    EXPECT_EQ(count("zq_tbl_MEASURE_Element", "NType=2 AND NParentElementID=" + std::to_string(firstServer)), 1);
    EXPECT_EQ(count("zq_tbl_MEASURE_Collection", "DTStart=0"), 2);
}

// Addresses become column names: anything but [A-Za-z0-9_]{1,32}, unique
// ignoring case, 1 to 998 of them, is refused and makes no table.
TEST_F(MeasureSchema, HostileOrUnusableAddressesAreRefusedAndMakeNoTable) {
    std::string many = "[";
    for (int i = 0; i < 999; ++i) many += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
    many += "]";
    const struct {
        const char* what;
        std::string adr;
    } cases[] = {
        {"quote", R"(["1","a\"b"])"},
        {"statement", R"(["1","x TEXT); DROP TABLE zq_tbl_MEASURE_Collection; --"])"},
        {"space", R"(["a b"])"},
        {"33 characters", R"(["abcdefghijklmnopqrstuvwxyz0123456"])"},
        {"duplicate ignoring case", R"(["ab","AB"])"},
        {"999 channels", many},
        {"empty list", "[]"},
        {"empty address", R"([""])"},
        {"no list", R"("1")"},
        {"real number", "[1.5]"},
        {"nested list", R"([["1"]])"},
        {"null", "[null]"},
        {"non-ASCII", "[\"\xc3\xa4\"]"},
    };
    const std::size_t tablesBefore = tableCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(db.bValidMeasureAddresses(json(c.adr)));
        type_pTelegram start = startTelegram(c.adr);
        db.i64MeasureElementID = 7;
        try {
            db.generateMeasureValueTable(start);
            ADD_FAILURE() << "no error";
        } catch (ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseMeasure::generateMeasuerValueTable() failed");
            EXPECT_NE(e.diagnostic().find("Invalid ADRs"), std::string::npos) << e.diagnostic();
        }
        EXPECT_EQ(tableCount(), tablesBefore);
    }
}

TEST_F(MeasureSchema, AddressesAtTheLimitsMakeTheirTable) {
    std::string most = "[";
    for (int i = 0; i < 998; ++i) most += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
    most += "]";
    const struct {
        const char* what;
        std::string adr;
        const char* firstColumns;
    } cases[] = {
        {"998 channels", most, "S"},
        {"32 characters", R"(["abcdefghijklmnopqrstuvwxyz012345","_"])",
         "Sabcdefghijklmnopqrstuvwxyz012345_MIN TEXT,Sabcdefghijklmnopqrstuvwxyz012345_MAX TEXT,S__MIN TEXT"},
        {"numbers", "[1,22]", "S1_MIN TEXT,S1_MAX TEXT,S22_MIN TEXT,S22_MAX TEXT)"},
        {"one channel", R"(["5"])", "S5_MIN TEXT,S5_MAX TEXT)"},
    };
    SQLInt element = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(db.bValidMeasureAddresses(json(c.adr)));
        type_pTelegram start = startTelegram(c.adr);
        db.i64MeasureElementID = ++element;
        db.generateMeasureValueTable(start);
        const std::string ddl = createText(db.strValueTable(element));
        EXPECT_NE(ddl.find("DTEnd REAL," + std::string(c.firstColumns)), std::string::npos) << ddl;
    }
}

// A failing step leaves none of the rows its operation wrote; the rows of
// the steps before it stay for the start's own clean-up.
TEST_F(MeasureSchema, AFailingStepRemovesTheRowsItsOperationWrote) {
    const struct {
        const char* what;
        const char* trigger;  // makes the step fail
        const char* failure;
        SQLInt properties, elements, collections;  // rows left
    } cases[] = {
        {"server element", "BEFORE INSERT ON zq_tbl_MEASURE_Element WHEN NEW.NType=1",
         "JV_DatabaseMeasure::insertServerName() failed", 0, 0, 0},
        {"measure element", "BEFORE INSERT ON zq_tbl_MEASURE_Element WHEN NEW.NType=2",
         "JV_DatabaseMeasure::insertMeasureName() failed", 1, 1, 0},
        {"third property", "BEFORE INSERT ON zq_tbl_MEASURE_Property WHEN NEW.SPropertyName='KB'",
         "JV_DatabaseMeasure::insertMeasureProperties() failed", 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.sql().executeStm("DELETE FROM zq_tbl_MEASURE_Property");
        db.sql().executeStm("DELETE FROM zq_tbl_MEASURE_Element");
        db.sql().executeStm("DELETE FROM zq_tbl_MEASURE_Collection");
        db.sql().executeStm(std::string("CREATE TRIGGER fail ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'full'); END");
        type_pTelegram start = startTelegram(R"(["1","2"])", R"(["V","A"])", R"(["V","A"])");
        try {
            db.startRun(start);
            ADD_FAILURE() << "no error";
        } catch (ExceptionLog& e) {
            EXPECT_STREQ(e.what(), c.failure);
        }
        db.sql().executeStm("DROP TRIGGER fail");
        EXPECT_EQ(count("zq_tbl_MEASURE_Property"), c.properties);
        EXPECT_EQ(count("zq_tbl_MEASURE_Element"), c.elements);
        EXPECT_EQ(count("zq_tbl_MEASURE_Collection"), c.collections);
    }
}

// The start's clean-up (and the deletion of a stored run) in its order
// leaves nothing of the run, and leaves the other run whole.
TEST_F(MeasureSchema, RemovingARunLeavesNothingOfItAndKeepsTheOtherRun) {
    type_pTelegram keep = startTelegram(R"(["1"])", R"(["V"])");
    db.startRun(keep);
    const SQLInt keptRun = db.i64CollectionID;
    type_pTelegram start = startTelegram(R"(["1","2"])", R"(["V","A"])", R"(["x","y"])");
    db.startRun(start);
    const std::string table = db.strValueTable(db.i64MeasureElementID);
    fill(table, 3);

    SQLInt element = 0;
    SQLInt server = 0;
    db.getElementIDbyMeasureID(db.i64CollectionID, element);
    db.getParentElementID(element, server);
    EXPECT_EQ(server, db.i64ServerElementID);
    db.deleteMeasureValueTable(element);
    db.deleteMeasureProperties(element);
    db.deleteMeasureName(element);
    db.deleteServerName(server);

    EXPECT_FALSE(db.isMeasureTablePresent(table));
    EXPECT_EQ(count("zq_tbl_MEASURE_Collection"), 1);
    EXPECT_EQ(count("zq_tbl_MEASURE_Element"), 4);  // server, measure, ADR, DIM of the kept run
    EXPECT_EQ(count("zq_tbl_MEASURE_Property"), 3);
    db.getElementIDbyMeasureID(keptRun, element);
    std::vector<std::string> list;
    db.getMeasurePropertybyElementID(element, 3, list);
    EXPECT_EQ(list, std::vector<std::string>{"1"});
}

TEST_F(MeasureSchema, LookupsAndDeletesOfElementsThatDoNotFit) {
    type_pTelegram start = startTelegram();
    db.startRun(start);
    const SQLInt server = db.i64ServerElementID;
    const SQLInt measure = db.i64MeasureElementID;

    SQLInt parent = 99;
    db.getParentElementID(server, parent);
    EXPECT_EQ(parent, 0);
    db.getParentElementID(measure, parent);
    EXPECT_EQ(parent, server);

    // A wrong type or an unknown id deletes nothing and succeeds.
    db.deleteServerName(-1);
    db.deleteServerName(measure);
    db.deleteMeasureName(server);
    db.deleteMeasureName(measure + 100);
    EXPECT_EQ(count("zq_tbl_MEASURE_Element"), 3);
    EXPECT_EQ(count("zq_tbl_MEASURE_Collection"), 1);

    const struct {
        const char* what;
        std::function<void(SQLInt&)> call;
        SQLInt left;
        const char* failure;
        const char* cause;
    } misses[] = {
        {"run without element", [&](SQLInt& out) { db.getElementIDbyMeasureID(db.i64CollectionID + 1, out); }, 0,
         "JV_DatabaseMeasure::getElementIDbyMeasureID() failed", "No Element ID found (getElementIDbyMeasureID)"},
        {"unknown element", [&](SQLInt& out) { db.getParentElementID(measure + 100, out); }, -1,
         "JV_DatabaseMeasure::getParentElementID() failed", "No Element ID found (getParentElementID)"},
        {"property the run lacks",
         [&](SQLInt&) {
             std::vector<std::string> list;
             db.getMeasurePropertybyElementID(measure, 5, list);
         },
         99, "JV_DatabaseMeasure::getMeasurePropertybyElementID() failed",
         "No Element ID found (getMeasurePropertybyElementID)"},
    };
    for (const auto& m : misses) {
        SCOPED_TRACE(m.what);
        SQLInt out = 99;
        try {
            m.call(out);
            ADD_FAILURE() << "no error";
        } catch (ExceptionLog& e) {
            EXPECT_STREQ(e.what(), m.failure);
            EXPECT_NE(e.diagnostic().find(m.cause), std::string::npos) << e.diagnostic();
        }
        EXPECT_EQ(out, m.left);
    }
}

TEST_F(MeasureSchema, OnAClosedDatabaseEachOperationFailsWithItsStepAndWritesNothing) {
    db.closeFile();
    type_pTelegram start = startTelegram();
    SQLInt out = 0;
    std::vector<std::string> list;
    const struct {
        const char* failure;
        const char* step;
        std::function<void()> call;
    } cases[] = {
        {"insertServerName", "(insert Servername)", [&] { db.insertServerName(start); }},
        {"insertMeasureName", "(execute page_count)", [&] { db.insertMeasureName(start); }},
        {"deleteServerName", "(select Servername(NRefID))", [&] { db.deleteServerName(1); }},
        {"deleteMeasureName", "(select MeasureName (NRefID))", [&] { db.deleteMeasureName(1); }},
        {"getElementIDbyMeasureID", "(select zq_tbl_measure_element 2)", [&] { db.getElementIDbyMeasureID(1, out); }},
        {"getMeasurePropertybyElementID", "(select zq_tbl_measure_element 4)",
         [&] { db.getMeasurePropertybyElementID(1, 3, list); }},
        {"deleteMeasureProperties", "(select MeasureProperties(NRefID))", [&] { db.deleteMeasureProperties(1); }},
        {"deleteMeasureValueTable", "(execute drop measuretable)", [&] { db.deleteMeasureValueTable(1); }},
        {"isMeasureTablePresent", "(getTables)", [&] { db.isMeasureTablePresent("zq_tbl_MEASURE_Value_1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (ExceptionLog& e) {
            EXPECT_EQ(e.what(), "JV_DatabaseMeasure::" + std::string(c.failure) + "() failed");
            EXPECT_NE(e.diagnostic().find("(THIS IS NO ERROR) isConnectionOpen not open " + std::string(c.step)),
                      std::string::npos)
                << e.diagnostic();
        }
    }
    db.openFile(dir.file("measurements.db"));
    EXPECT_EQ(count("zq_tbl_MEASURE_Property") + count("zq_tbl_MEASURE_Element") +
                  count("zq_tbl_MEASURE_Collection"),
              0);
}

// The whole name: "..._1" is not present when only "..._12" exists.
TEST_F(MeasureSchema, IsMeasureTablePresentMatchesTheWholeName) {
    db.sql().executeStm("CREATE TABLE zq_tbl_MEASURE_Value_12(SValue TEXT)");
    const struct {
        const char* name;
        bool present;
    } cases[] = {
        {"zq_tbl_MEASURE_Value_12", true},  {"zq_tbl_MEASURE_Value_1", false},
        {"zq_tbl_MEASURE_Value_", false},   {"MEASURE_Value_12", false},
        {"zq_tbl_MEASURE_Value_123", false}, {"ZQ_TBL_MEASURE_VALUE_12", true},  // SQLite's own name rule
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(db.isMeasureTablePresent(c.name), c.present) << c.name;
}

// Batches of 500 until one deletes fewer: the last batch's count is what the
// connection reports after the DROP, which does not count rows.
TEST_F(MeasureSchema, AValueTableIsEmptiedInBatchesOf500ThenDropped) {
    const struct {
        int rows;
        SQLInt lastBatch;
    } cases[] = {{0, 0}, {499, 499}, {500, 0}, {1234, 234}};
    SQLInt element = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const std::string table = db.strValueTable(++element);
        db.sql().executeStm("CREATE TABLE " + table + "(SValue TEXT,NNumMeasures INTEGER)");
        fill(table, c.rows);
        db.deleteMeasureValueTable(element);
        EXPECT_FALSE(db.isMeasureTablePresent(table));
        EXPECT_EQ(db.sql().changes(), c.lastBatch);
    }
    try {
        db.deleteMeasureValueTable(element);
        ADD_FAILURE() << "no error";
    } catch (ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseMeasure::deleteMeasureValueTable() failed");
    }
}

// An interrupted deletion ends after the batch it is in, unwrapped, and
// leaves the rest of the table in place.
TEST_F(MeasureSchema, AnInterruptedDeletionStopsAfterOneBatchAndKeepsTheTable) {
    const std::string table = db.strValueTable(5);
    db.sql().executeStm("CREATE TABLE " + table + "(SValue TEXT,NNumMeasures INTEGER)");
    fill(table, 1234);
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    bool interrupted = false;
    bool wrapped = false;
    boost::thread deleter([&] {
        started.wait();
        try {
            db.deleteMeasureValueTable(5);
        } catch (boost::thread_interrupted&) {
            interrupted = true;
        } catch (std::exception&) {
            wrapped = true;
        }
    });
    deleter.interrupt();
    go.set_value();
    deleter.join();
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(wrapped);
    EXPECT_TRUE(db.isMeasureTablePresent(table));
    EXPECT_EQ(count(table), 734);
}

}  // namespace
