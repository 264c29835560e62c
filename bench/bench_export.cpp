// The export of one stored run (1,000,000 rows of two channels; fewer in a
// smoke run with --benchmark_min_time below 1 s, or --rows=N) through the
// export thread's body with the shipped CSV template, beside the sqlite3
// program writing the same rows (time and both values) as CSV from the same
// file. Prints rows/s of each and their ratio (goal >= 1). --keep=PATH
// copies the export file there (to compare the output of two builds).

#include "CommandRunner.h"
#include "Connection.h"
#include "JSONObject.h"
#include "JV_Database.h"
#include "JV_Export.h"
#include "Logger.h"
#include "MeasureFileSettings.h"
#include "RatioReporter.h"
#include "Singleton.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace TALVERON;
using TALVERON::HighLevelCommunication::Connection;
using TALVERON::HighLevelCommunication::JV_Database;
using TALVERON::HighLevelCommunication::JV_Export;
namespace fs = boost::filesystem;

long long gRows = 1000000;
std::string gKeep;

class BenchConnection : public Connection {
public:
    explicit BenchConnection(JSON::JSONObject* master) { ptMasterJSON = master; }
    void open() override {}
    void close() override {}
    bool isOpen() override { return true; }
    void reOpen() override {}
    void send(type_pTelegram&) override {}
};

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

std::size_t lineCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line)) ++n;
    return n;
}

// One stored run in a temporary folder, read through the database facade.
class StoredRun {
public:
    StoredRun() : folder(fs::temp_directory_path() / fs::unique_path("bench_export-%%%%%%")) {
        fs::create_directories(folder / "work");
        fs::create_directories(folder / "stick");
        Json::Value& r = document.getRootValue();
        r["INI"]["CONFIG"]["WEBSERVERNAME"] = "bench";
        r["MEM"]["DEST"][0]["DEMO"] = folder.string();
        r["MEM"]["DEST"][0]["UNC"] = "/work/";
        r["MEM"]["DEST"][1]["DEMO"] = std::string(VEX_MASTER_DB_DIR);
        r["MEM"]["DEST"][1]["UNC"] = "/";
        Json::Value& mem = r["INI"]["DTBS"]["MEM"];
        mem["CHECKCYLCE"] = 1000000;
        vextest::setMeasureFiles(mem);
        for (const char* db : {"SYSTEMLOG", "VEXORA"}) {
            const std::string name = std::string(db) == "VEXORA" ? "users" : "systemlog";
            r["INI"]["DTBS"][db]["DATABASE"] = (folder / "work" / (name + ".db")).string();
            r["INI"]["DTBS"][db]["MASTER"] = std::string(VEX_MASTER_DB_DIR) + "/" + name + ".db";
            r["INI"]["DTBS"][db]["TEMP"] = (folder / "work" / (name + ".tmp")).string();
        }
        r["INI"]["DTBS"]["SYSTEMLOG"]["MAXLOGSIZE"] = 1000;
        r["INI"]["DTBS"]["SYSTEMLOG"]["MAXLOGDURATION"] = 30;
        Json::Value& dest = r["EXP"]["DEST"][0];
        dest["ID"] = 0;
        dest["DTYP"] = 3;
        dest["DEMO"] = (folder / "stick").string();
        dest["UNC"] = "/export/";
        dest["MSIZ"] = -1;
        Json::Value& tpl = r["EXP"]["TPL"][0];
        tpl["ID"] = 1;
        tpl["PAFI"] = std::string(VEX_CONFIG_DIR) + "/templates/export_csv.tpl";
        tpl["FIEX"] = ".csv";
        tpl["ENC"] = "ISO-8859-1";
        tpl["FACT"] = 1.0;
        facade = Singleton<JV_Database>::getInstance();
        facade->setMasterJSON(&document);
        facade->open();
        fill();
    }
    ~StoredRun() {
        facade->close();
        Singleton<JV_Database>::releaseInstance();
        boost::system::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string databaseFile() const { return (folder / "work" / "measurements.db").string(); }
    std::string exportFolder() const { return (folder / "stick" / "export").string(); }

    fs::path folder;
    JSON::JSONObject document;
    JV_Database* facade = nullptr;
    long long id = 0;
    std::string table;

private:
    // The run and its rows in one transaction, one entry per row.
    void fill() {
        sqlite3* db = nullptr;
        check(sqlite3_open(databaseFile().c_str(), &db), db, "open");
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        check(sqlite3_exec(db,
                           "INSERT INTO zq_tbl_MEASURE_Collection (SDescription, DTStart, DTEnd) VALUES ('bench', 1, 2)",
                           nullptr, nullptr, nullptr),
              db, "collection");
        id = sqlite3_last_insert_rowid(db);
        const std::string element = "INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (0, 2, " +
                                    std::to_string(id) + ")";
        check(sqlite3_exec(db, element.c_str(), nullptr, nullptr, nullptr), db, "element");
        table = "zq_tbl_MEASURE_Value_" + std::to_string(sqlite3_last_insert_rowid(db));
        check(sqlite3_exec(db, ("CREATE TABLE " + table + " (SValue TEXT)").c_str(), nullptr, nullptr, nullptr), db,
              "table");
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db, ("INSERT INTO " + table + " (SValue) VALUES (?)").c_str(), -1, &insert, nullptr),
              db, "prepare");
        for (long long row = 0; row < gRows; ++row) {
            const std::string value = "{\"DU\":[" + std::to_string(1700000000000LL + row * 1000) + "],\"ID\":" +
                                      std::to_string(id) + ",\"M11\":[\"" + std::to_string(row % 100) + ".5\"],\"M12\":[\"" +
                                      std::to_string(row % 7) + ".25\"],\"SRC\":2}\n";
            sqlite3_bind_text(insert, 1, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_close(db);
        Json::Value entry;
        entry["ID"] = Json::Int64(id);
        entry["FILE"] = "bench";
        entry["ADR"].append("M11");
        entry["ADR"].append("M12");
        entry["DIM"].append("V");
        entry["DIM"].append("mA");
        entry["KB"].append("K1");
        entry["KB"].append("K2");
        entry["SIZE"]["VAL"] = 1.0;
        document.getRootValue()["MEM"]["MTAB"].append(entry);
    }
};

StoredRun* gRun = nullptr;

void BM_Export(benchmark::State& state) {
    JV_Export service;
    service.setMasterJSON(&gRun->document);
    BenchConnection connection(&gRun->document);
    const std::string request = "{\"INST\":{\"GET\":{\"VAL\":[{\"DEST\":{\"PATH\":\"$.EXP.MTAB\"},\"VAL\":{\"MTAB\":{\"ID\":" +
                                std::to_string(gRun->id) + "},\"DEST\":{\"ID\":0}}}]}}}";
    const std::string file = gRun->exportFolder() + "/bench.csv";
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        boost::system::error_code ignored;
        fs::remove_all(gRun->exportFolder(), ignored);
        state.ResumeTiming();
        service.handleExportThread(request, &connection);
        state.PauseTiming();
        lines = lineCount(file);
        state.ResumeTiming();
    }
    if (lines < static_cast<std::size_t>(gRows)) state.SkipWithError("the export file lacks rows");
    if (!gKeep.empty()) fs::copy_file(file, gKeep, fs::copy_option::overwrite_if_exists);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(gRows) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_Sqlite3Csv(benchmark::State& state) {
    const std::string out = (gRun->folder / "sqlite3.csv").string();
    const std::vector<std::string> argv = {
        "sqlite3", "-csv", "-cmd", ".output " + out, gRun->databaseFile(),
        "SELECT json_extract(SValue, '$.DU[0]'), json_extract(SValue, '$.M11[0]'), json_extract(SValue, '$.M12[0]') "
        "FROM " + gRun->table + " ORDER BY ROWID"};
    ProcessCommandRunner runner;
    std::size_t lines = 0;
    for (auto _ : state) {
        const CommandResult result = runner.run(argv);
        if (result.iExitCode != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
        state.PauseTiming();
        lines = lineCount(out);
        state.ResumeTiming();
    }
    if (lines != static_cast<std::size_t>(gRows)) state.SkipWithError("sqlite3 wrote another row count");
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(gRows) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Export)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Sqlite3Csv)->Iterations(1)->UseRealTime();

bool bOwnOption(const std::string& arg) { return arg.rfind("--rows=", 0) == 0 || arg.rfind("--keep=", 0) == 0; }

// Rows of the run: --rows=N, else fewer for a smoke run (a minimum time
// below 1 s), else 1,000,000.
void chooseRows(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--keep=", 0) == 0) gKeep = arg.substr(7);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rows=", 0) == 0) {
            gRows = std::atoll(arg.c_str() + 7);
            return;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_min_time=", 0) == 0 && std::atof(arg.c_str() + 21) < 1.0) gRows = 20000;
    }
}

}  // namespace

int main(int argc, char** argv) {
    chooseRows(argc, argv);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!bOwnOption(argv[i])) args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Logger::Instance().setLevel(4);
    std::printf("stored run of %lld rows\n", gRows);
    int status = 0;
    try {
        StoredRun run;
        gRun = &run;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double ours = reporter.nanos("BM_Export/iterations:1/real_time");
        const double direct = reporter.nanos("BM_Sqlite3Csv/iterations:1/real_time");
        if (ours > 0 && direct > 0) {
            std::printf("export %.0f rows/s, sqlite3 -csv %.0f rows/s: ratio %.2f (goal >= 1)\n",
                        static_cast<double>(gRows) * 1e9 / ours, static_cast<double>(gRows) * 1e9 / direct,
                        direct / ours);
        }
        gRun = nullptr;
    } catch (std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    return status;
}
