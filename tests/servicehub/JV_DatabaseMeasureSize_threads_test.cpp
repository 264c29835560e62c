// The status tick from several threads at once, as the watchdog, the read
// threads and the stop call it, beside the ring-buffer state of the insert
// thread: the tick's figures are shared only under its mutex.

#include "JV_DatabaseMeasure.h"

#include "TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TALVERON;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;
namespace fs = boost::filesystem;

class ProbedMeasure : public JV_DatabaseMeasure {
public:
    using JV_DatabaseBase::getDatabase;
    using JV_DatabaseMeasure::bDatabaseOpenNeeded;
    using JV_DatabaseMeasure::i32MeasureState;
    using JV_DatabaseMeasure::i64TotalSize;
    using JV_DatabaseMeasure::i64MeasureElementID;
    using JV_DatabaseMeasure::strDatabaseFile;
    using JV_DatabaseMeasure::strMasterFile;
    using JV_DatabaseMeasure::vResetRateFigures;
    void openFile() { JV_DatabaseBase::open(); }
};

TEST(MeasureSizeThreads, TicksFromSeveralThreadsBesideTheRingBufferState) {
    vextest::TempDir dir;
    fs::create_directories(dir.file("work"));
    JSON::JSONObject master;
    master.getRootValue()["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = 0;
    ProbedMeasure db;
    db.JV_DatabaseBase::setMasterJSON(&master);
    db.strDatabaseFile = dir.file("work/measurements.db");
    db.strMasterFile = std::string(VEX_MASTER_DB_DIR) + "/measurements.db";
    std::atomic<int> raised{0};
    db.sigTelegram.connect([&raised](type_pTelegram&) { ++raised; });
    db.openFile();
    Database::Database& sql = *db.getDatabase();
    sql.executeStm("INSERT INTO zq_tbl_MEASURE_Collection (NCollectionID, DTStart) VALUES (1, 1)");
    sql.executeStm("INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (0, 2, 1)");
    db.i64MeasureElementID = sql.lastInsertRowId();
    sql.executeStm("CREATE TABLE zq_tbl_MEASURE_Value_" + std::to_string(db.i64MeasureElementID) + " (SValue TEXT)");
    db.i64TotalSize = 100 * JV_DatabaseMeasure::kSizeUnit;
    db.bDatabaseOpenNeeded = true;
    db.i32MeasureState = JV_DatabaseMeasure::eStateRunning;

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                try {
                    db.checkStatus();
                } catch (std::exception&) {
                    ++failures;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            try {
                db.sendRingBuffer();
                db.vResetRateFigures();
            } catch (std::exception&) {
                ++failures;
            }
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GE(raised, 100);
    EXPECT_TRUE(db.isOpen());
}

}  // namespace
