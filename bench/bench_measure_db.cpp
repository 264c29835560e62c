// Recording of measured values into the measurement database beside plain
// SQLite writing the same rows. Recording: one value entry per telegram
// through insertMeasureTelegram, with the write interval at zero (a clock
// that moves on by 1 ms at each reading), so every entry becomes one row of
// the run's value table, on a connection with the database's PRAGMAs.
// Plain: a prepared INSERT of the same row texts into a table of the same
// DDL, autocommit as the recording, with the same PRAGMAs; once with the
// journal mode the database uses, once with the journal off. Prints rows/s
// of each, the recording's share of the plain rate and the cost of the
// journal.

#include "Clock.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "JV_DatabaseMeasure.h"
#include "Logger.h"
#include "MeasureFileSettings.h"
#include "RatioReporter.h"
#include "Telegram.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace TALVERON;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;
namespace fs = boost::filesystem;

constexpr int kChannels = 8;

// Moves on by 1 ms each time it is read: no two writes share a millisecond.
class SteppingClock : public Clock {
public:
    std::uint64_t u64NowMillis() override { return now += 1; }
    void vSleepMillis(std::uint64_t ms) override { now += ms; }

private:
    std::atomic<std::uint64_t> now{1700000000000};
};

std::string address(int channel) { return "T" + std::to_string(channel + 1); }

Json::Value entry(long long du) {
    Json::Value e;
    e["DU"].append(Json::Int64(du));
    for (int c = 0; c < kChannels; ++c) e[address(c)].append(std::to_string(20 + c) + "." + std::to_string(du % 10));
    return e;
}

class Recorder : public JV_DatabaseMeasure {
public:
    using JV_DatabaseBase::getDatabase;
    using JV_DatabaseMeasure::i64MeasureElementID;
    using JV_DatabaseMeasure::insertMeasureTelegram;
    using JV_DatabaseMeasure::startMeasureTelegram;
};

struct Folder {
    Folder() : path(fs::temp_directory_path() / fs::unique_path("bench_measure_db-%%%%%%")) {
        fs::create_directories(path / "work");
    }
    ~Folder() {
        boost::system::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// `journal`: the JOURNALMODE setting, empty for the default.
std::unique_ptr<Recorder> startRecording(const Folder& folder, JSON::JSONObject& master,
                                         const std::string& journal = "") {
    Json::Value& root = master.getRootValue();
    root["INI"]["CONFIG"]["WEBSERVERNAME"] = "bench";
    Json::Value& mem = root["INI"]["DTBS"]["MEM"];
    mem["CHECKCYLCE"] = 1000000;
    mem["TIMEOUT_WRITECYCLE"] = 0;
    vextest::setMeasureFiles(mem);
    mem["DEST"][0]["MSIZ"] = -1;
    mem["DEST"][1]["MSIZ"] = -1;
    if (!journal.empty()) mem["JOURNALMODE"] = journal;
    root["MEM"]["DEST"][0]["DEMO"] = folder.path.string();
    root["MEM"]["DEST"][0]["UNC"] = "/work/";
    root["MEM"]["DEST"][0]["DEV"]["ID"] = 0;
    root["MEM"]["DEST"][0]["DEV"]["T"] = "bench";
    root["MEM"]["DEST"][1]["DEMO"] = std::string(VEX_MASTER_DB_DIR);
    root["MEM"]["DEST"][1]["UNC"] = "/";
    root["MEM"]["DEST"][1]["DEV"]["ID"] = 1;
    root["MEM"]["DEST"][1]["DEV"]["T"] = "master";
    auto db = std::make_unique<Recorder>();
    db->setMasterJSON(&master);
    db->open();
    type_pTelegram start = std::make_unique<Telegram>();
    Json::Value addresses(Json::arrayValue);
    for (int c = 0; c < kChannels; ++c) addresses.append(address(c));
    start->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.ADR", JSON::toText(addresses), 0);
    start->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.DTB", "START", 0);
    db->startMeasureTelegram(start);
    if (db->measureState() != JV_DatabaseMeasure::eStateRunning) throw std::runtime_error("run did not start");
    return db;
}

std::string valueTable(Recorder& db) { return "zq_tbl_MEASURE_Value_" + std::to_string(db.i64MeasureElementID); }

std::string firstText(Database::Database& db, const std::string& sql) {
    const Database::ResultSet r = db.executeQuery(sql);
    if (r.empty() || r[0].empty()) throw std::runtime_error("no answer to " + sql);
    return r.getText(0, r.getColumns().begin()->first);
}

// What the recording uses, read back from its connection.
struct Setup {
    std::string journalMode;
    std::string tableSql;
    std::vector<std::string> columns;  // of the value table, without ROWID
};
Setup setupOf(Recorder& db) {
    Database::Database& sql = *db.getDatabase();
    Setup s;
    s.journalMode = firstText(sql, "PRAGMA journal_mode");
    s.tableSql = firstText(sql, "SELECT sql FROM sqlite_master WHERE name = '" + valueTable(db) + "'");
    const Database::ResultSet info = sql.executeQuery("PRAGMA table_info(" + valueTable(db) + ")");
    for (std::size_t i = 0; i < info.size(); ++i) s.columns.push_back(info.getText(i, "name"));
    return s;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

void BM_Recording(benchmark::State& state, const char* journal) {
    Logger::Instance().setLevel(4);
    setDefaultClock(std::make_shared<SteppingClock>());
    Folder folder;
    JSON::JSONObject master;
    std::unique_ptr<Recorder> db = startRecording(folder, master, journal);
    state.SetLabel("journal " + setupOf(*db).journalMode);
    long long du = 0;
    for (auto _ : state) {
        type_pTelegram t = std::make_unique<Telegram>();
        t->getRootValue()["INST"]["SET"]["MEM"].append(entry(++du));
        db->insertMeasureTelegram(t);
    }
    const std::int64_t rows =
        db->getDatabase()->executeQuery("SELECT count(*) AS n FROM " + valueTable(*db)).getInt(0, "n");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["rows/entry"] = static_cast<double>(rows) / static_cast<double>(du);
    db.reset();
    setDefaultClock(nullptr);
}

// The same rows straight into SQLite; journal: the recording's mode, or OFF.
void BM_PlainSqlite(benchmark::State& state, bool journalOff) {
    Logger::Instance().setLevel(4);
    setDefaultClock(std::make_shared<SteppingClock>());
    Folder folder;
    Setup setup;
    {
        JSON::JSONObject master;
        std::unique_ptr<Recorder> recorder = startRecording(folder, master);
        setup = setupOf(*recorder);
    }
    setDefaultClock(nullptr);
    const std::string file = (folder.path / "plain.db").string();
    fs::copy_file(std::string(VEX_MASTER_DB_DIR) + "/measurements.db", file);
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    const std::string journal = journalOff ? "OFF" : setup.journalMode;
    for (const std::string& pragma : {"PRAGMA journal_mode = " + journal, std::string("PRAGMA synchronous = NORMAL"),
                                      std::string("PRAGMA locking_mode = NORMAL")}) {
        check(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), db, "pragma");
    }
    check(sqlite3_exec(db, setup.tableSql.c_str(), nullptr, nullptr, nullptr), db, "create");
    const std::string table = setup.tableSql.substr(0, setup.tableSql.find('('));
    std::string insert = table.substr(std::string("CREATE TABLE ").size()) + "(";
    std::string marks;
    std::vector<std::string> columns;
    for (const std::string& c : setup.columns) {
        columns.push_back(c);
        insert += (marks.empty() ? "" : ",") + ("\"" + c + "\"");
        marks += marks.empty() ? "?" : ",?";
    }
    insert = "INSERT INTO " + insert + ") VALUES (" + marks + ")";
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr), db, "prepare");
    long long du = 0;
    for (auto _ : state) {
        Json::Value e = entry(++du);
        e["SRC"] = 2;
        e["ID"] = 1;
        const std::string text = JSON::toText(e, JSON::TextMode::FastWriter);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            const std::string& c = columns[i];
            if (c == "SValue") {
                sqlite3_bind_text(stmt, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else if (c == "NNumMeasures") {
                sqlite3_bind_int64(stmt, at, 1);
            } else if (c == "DTStart" || c == "DTEnd") {
                sqlite3_bind_double(stmt, at, static_cast<double>(du));
            } else {
                sqlite3_bind_double(stmt, at, 20.0 + static_cast<double>(du % 10) / 10.0);
            }
        }
        check(sqlite3_step(stmt), db, "insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(du), benchmark::Counter::kIsRate);
    state.SetLabel("journal " + journal);
}

BENCHMARK_CAPTURE(BM_Recording, default_journal, "")->UseRealTime();
BENCHMARK_CAPTURE(BM_Recording, journal_off, "OFF")->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainSqlite, same_journal, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainSqlite, journal_off, true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double recording = reporter.nanos("BM_Recording/default_journal/real_time");
    const double recordingOff = reporter.nanos("BM_Recording/journal_off/real_time");
    const double plain = reporter.nanos("BM_PlainSqlite/same_journal/real_time");
    const double plainOff = reporter.nanos("BM_PlainSqlite/journal_off/real_time");
    if (recording > 0 && plain > 0) {
        std::printf("recording %.0f rows/s, plain SQLite %.0f rows/s: recording at %.2f of plain (goal >= 0.80)\n",
                    1e9 / recording, 1e9 / plain, plain / recording);
    }
    if (recordingOff > 0 && plainOff > 0) {
        std::printf("journal off: recording %.0f rows/s, plain %.0f rows/s (%.2f of plain)\n", 1e9 / recordingOff,
                    1e9 / plainOff, plainOff / recordingOff);
    }
    if (recording > 0 && recordingOff > 0 && plain > 0 && plainOff > 0) {
        std::printf("cost of the rollback journal per row: recording %.1f us (%.2f x off), plain %.1f us (%.2f x off)\n",
                    (recording - recordingOff) / 1e3, recording / recordingOff, (plain - plainOff) / 1e3,
                    plain / plainOff);
    }
    benchmark::Shutdown();
    return 0;
}
