// The read job's two queries on a value table of 1,000,000 rows, beside the
// same statements run straight through the sqlite3 C interface. The table is
// the one a recording makes (two channels, its index), filled once per
// process in one transaction through a prepared insert. Graph: the whole
// table as window, maxRows 100, so 100 rows come back (step 10,000); min/max:
// a window of 10,000 rows, both channels. Ours includes making and handing
// over the answer telegrams (to a sink that drops them); direct reads the
// same rows' text. Prints each time beside the other and the ratio.

#include "Clock.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "JV_DatabaseMeasure.h"
#include "JV_DatabaseMeasureRequest.h"
#include "Logger.h"
#include "MeasureFileSettings.h"
#include "RatioReporter.h"
#include "Telegram.h"
#include "database/SQLite.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace TALVERON;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasureRequest;
namespace fs = boost::filesystem;

constexpr long long kRows = 1000000;
constexpr std::uint32_t kGraphRows = 100;
constexpr double kRowMillis = 100.0;                 // DTStart of row i: i x 100 ms
constexpr double kWindowLow = 500000 * kRowMillis;   // min/max window: 10,000 rows
constexpr double kWindowUp = 510000 * kRowMillis - 1;
const char* const kChannels[] = {"T1", "T2"};

class Recorder : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::i64MeasureElementID;
    using JV_DatabaseMeasure::startMeasureTelegram;
};

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The file, its value table and the element naming it; removed at exit.
struct StoredRun {
    StoredRun() : folder(fs::temp_directory_path() / fs::unique_path("bench_measure_read-%%%%%%")) {
        fs::create_directories(folder / "work");
        const auto begin = std::chrono::steady_clock::now();
        vRecordEmptyRun();
        vFill();
        std::fprintf(stderr, "value table of %lld rows made in %.1f s\n", kRows,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    ~StoredRun() {
        boost::system::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A run started through the recording: its catalogue rows, value table and index.
    void vRecordEmptyRun() {
        JSON::JSONObject master;
        Json::Value& root = master.getRootValue();
        root["INI"]["CONFIG"]["WEBSERVERNAME"] = "bench";
        Json::Value& mem = root["INI"]["DTBS"]["MEM"];
        mem["CHECKCYLCE"] = 1000000;
        mem["TIMEOUT_WRITECYCLE"] = 1000;
        mem["MAXREADDATABASETELEGRAMS"] = kGraphRows;
        vextest::setMeasureFiles(mem);
        mem["DEST"][0]["MSIZ"] = -1;
        mem["DEST"][1]["MSIZ"] = -1;
        for (int i = 0; i < 2; ++i) {
            Json::Value& dest = root["MEM"]["DEST"][i];
            dest["DEMO"] = i == 0 ? folder.string() : std::string(VEX_MASTER_DB_DIR);
            dest["UNC"] = i == 0 ? "/work/" : "/";
            dest["DEV"]["ID"] = i;
            dest["DEV"]["T"] = i == 0 ? "bench" : "master";
        }
        Recorder db;
        db.setMasterJSON(&master);
        db.open();
        type_pTelegram start = std::make_unique<Telegram>();
        start->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.ADR", "[\"T1\",\"T2\"]", 0);
        start->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.DTB", "START", 0);
        db.startMeasureTelegram(start);
        if (db.measureState() != JV_DatabaseMeasure::eStateRunning) throw std::runtime_error("run did not start");
        elementId = db.i64MeasureElementID;
        file = (folder / "work" / "measurements.db").string();
    }

    // Row i: one entry at i x 100 ms, T1 a slow ramp, T2 a saw tooth, as text.
    // The run's index is dropped for the fill and made again from its own text.
    void vFill() {
        sqlite3* db = nullptr;
        check(sqlite3_open(file.c_str(), &db), db, "open");
        check(sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr),
              db, "begin");
        const std::string index = indexSql(db);
        check(sqlite3_exec(db, ("DROP INDEX " + table() + "_INDEX").c_str(), nullptr, nullptr, nullptr), db, "drop");
        const std::string insert = "INSERT INTO " + table() +
                                   "(SValue,NNumMeasures,DTStart,DTEnd,ST1_MIN,ST1_MAX,ST2_MIN,ST2_MAX) "
                                   "VALUES (?,1,?,?,?,?,?,?)";
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr), db, "prepare");
        for (long long i = 1; i <= kRows; ++i) {
            const double at = static_cast<double>(i) * kRowMillis;
            const std::string t1 = std::to_string(i % 100000) + ".5";
            const std::string t2 = std::to_string(i % 977);
            const std::string text = "{\"DU\":[" + std::to_string(i * 100) + "],\"ID\":1,\"SRC\":2,\"T1\":[" + t1 +
                                     "],\"T2\":[" + t2 + "]}\n";
            sqlite3_bind_text(stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 2, at);
            sqlite3_bind_double(stmt, 3, at);
            for (int c = 0; c < 4; ++c) {
                const std::string& v = c < 2 ? t1 : t2;
                sqlite3_bind_text(stmt, 4 + c, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
            check(sqlite3_step(stmt), db, "insert");
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        check(sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr), db, "index");
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_close(db);
    }

    std::string indexSql(sqlite3* db) const {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = '" + table() + "_INDEX'";
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, "prepare");
        if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("the run has no index");
        const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return text;
    }

    std::string table() const { return JV_DatabaseMeasure::kValueTableStem + std::to_string(elementId); }

    fs::path folder;
    std::string file;
    Database::SQLInt elementId = 0;
};

const StoredRun& storedRun() {
    static const StoredRun run;
    return run;
}

// A read job on the stored run whose answers are counted and dropped.
struct Job {
    Job(double low, double up) : connection(std::make_shared<Database::SQLite>(storedRun().file)) {
        connection->openConnection();
        job.token = "1";
        job.database = connection;
        job.elementId = storedRun().elementId;
        job.channels = {kChannels[0], kChannels[1]};
        job.maxRows = kGraphRows;
        std::string parameters = "{\"ID\":1,\"LOW\":" + std::to_string(low) + ",\"UP\":" + std::to_string(up) + "}";
        job.content.json.setRepresentation(parameters);
        job.telegramSink = [this](std::string&, type_pTelegram&) { ++answers; };
    }
    std::shared_ptr<Database::SQLite> connection;
    JV_DatabaseMeasureRequest job;
    long long answers = 0;
};

// The same statements through a prepared sqlite3 statement each.
struct Direct {
    Direct() {
        check(sqlite3_open_v2(storedRun().file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    }
    ~Direct() {
        for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, "prepare");
        statements.push_back(stmt);
        return stmt;
    }
    // Steps the statement with the window bound; the text bytes of column `text`.
    long long run(sqlite3_stmt* stmt, double low, double up, int text, long long step = 0) {
        sqlite3_bind_double(stmt, 1, low);
        sqlite3_bind_double(stmt, 2, up);
        if (step > 0) sqlite3_bind_int64(stmt, 3, step);
        long long bytes = 0;
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const unsigned char* value = sqlite3_column_text(stmt, text);
            if (value != nullptr) bytes += sqlite3_column_bytes(stmt, text);
        }
        check(rc, db, "step");
        sqlite3_reset(stmt);
        return bytes;
    }
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;
};

void BM_GraphOurs(benchmark::State& state) {
    Logger::Instance().setLevel(4);
    Job job(0, 1e12);
    for (auto _ : state) job.job.sendMeasureGraph();
    if (job.answers != static_cast<long long>(kGraphRows * state.iterations()))
        state.SkipWithError("not 100 rows per graph");
    state.counters["rows"] = static_cast<double>(job.answers) / static_cast<double>(state.iterations());
}

void BM_GraphDirect(benchmark::State& state) {
    Direct direct;
    const std::string table = storedRun().table();
    sqlite3_stmt* count = direct.prepare("SELECT count(*) FROM \"" + table + "\" WHERE DTStart>=? AND DTEnd<=?");
    sqlite3_stmt* rows =
        direct.prepare("SELECT SValue FROM \"" + table + "\" WHERE DTStart>=? AND DTEnd<=? AND (ROWID % ?) = 0");
    for (auto _ : state) {
        sqlite3_bind_double(count, 1, 0);
        sqlite3_bind_double(count, 2, 1e12);
        check(sqlite3_step(count), direct.db, "count");
        const long long n = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        const long long step = static_cast<long long>(static_cast<double>(n) / kGraphRows + 0.5);
        benchmark::DoNotOptimize(direct.run(rows, 0, 1e12, 0, step));
    }
}

void BM_MinMaxOurs(benchmark::State& state) {
    Logger::Instance().setLevel(4);
    Job job(kWindowLow, kWindowUp);
    for (auto _ : state) job.job.sendMinMaxValues();
    if (job.answers != 4 * state.iterations()) state.SkipWithError("not 4 answers per pass");
}

void BM_MinMaxDirect(benchmark::State& state) {
    Direct direct;
    const std::string table = storedRun().table();
    std::vector<sqlite3_stmt*> queries;
    for (const char* channel : kChannels) {
        for (const char* kind : {"MIN", "MAX"}) {
            const std::string column = "S" + std::string(channel) + "_" + kind;
            queries.push_back(direct.prepare("SELECT " + std::string(kind) + "(CAST (" + column +
                                             " AS DOUBLE)),SValue FROM \"" + table +
                                             "\" WHERE DTStart>=? AND DTEnd<=?"));
        }
    }
    for (auto _ : state) {
        for (sqlite3_stmt* q : queries) benchmark::DoNotOptimize(direct.run(q, kWindowLow, kWindowUp, 1));
    }
}

BENCHMARK(BM_GraphOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxDirect)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Logger::Instance().setLevel(4);
    storedRun();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char* label;
        const char* ours;
        const char* direct;
    } pairs[] = {{"graph, 100 of 1,000,000 rows", "BM_GraphOurs/real_time", "BM_GraphDirect/real_time"},
                 {"min/max, 2 channels, 10,000 rows", "BM_MinMaxOurs/real_time", "BM_MinMaxDirect/real_time"}};
    for (const auto& p : pairs) {
        // Both of a pair in ms, the unit they are reported in.
        const double ours = reporter.nanos(p.ours), direct = reporter.nanos(p.direct);
        if (ours > 0 && direct > 0)
            std::printf("%-34s ours %9.3f ms, direct SQLite %9.3f ms: %.2f x direct\n", p.label, ours,
                        direct, ours / direct);
    }
    benchmark::Shutdown();
    return 0;
}
