// Recording killed like a power loss: a child process records a run with
// the database's default settings, except a write interval of 0, so that
// every entry is a write of its own and a kill often lands inside one, and
// is killed with SIGKILL at a random point, from the open over the repair
// and the start to the middle of a write; 20 times into the same file. After
// each kill the file as it was left passes the integrity check, no recovery
// replaced it (no open reported a check failure, clone or reset, no run and
// no value row found after an earlier kill is gone), and every value handed
// in a write interval (and the time a write takes) before the kill is stored.

#include "JV_DatabaseMeasure.h"

#include "ExceptionLog.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace TALVERON;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;
namespace fs = boost::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kKills = 20;
constexpr int kWriteCycleMs = 0;
constexpr int kLongestRunMs = 1500;
// Values of each entry: rows that span pages, so that a kill can land
// between the page writes of one row.
constexpr int kValuesPerEntry = 20;
// The insert thread's poll and the time a write takes, generously (sanitizers).
constexpr int kWriteSlackMs = 600;
// Messages of a recovery: long test needed, clone tried, reset.
const std::set<int> kRecoveryMessages{993, 994, 995, 955};

Json::Value masterDocument(const std::string& root) {
    Json::Value doc;
    std::ifstream in(std::string(VEX_CONFIG_DIR) + "/master.json");
    std::stringstream text;
    text << in.rdbuf();
    Json::Value config;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream stream(text.str());
    if (!Json::parseFromStream(reader, stream, &config, &errors)) throw std::runtime_error(errors);
    doc["INI"] = config["INI"];
    doc["INI"]["CONFIG"]["WEBSERVERNAME"] = "box";
    Json::Value& mem = doc["INI"]["DTBS"]["MEM"];
    mem["TIMEOUT_WRITECYCLE"] = kWriteCycleMs;
    mem["DATABASE"]["DEST"]["IDX"] = 0;
    mem["MASTER"]["DEST"]["IDX"] = 1;
    mem["TEMP"]["DEST"]["IDX"] = 0;
    Json::Value dest(Json::arrayValue);
    dest[0]["DTYP"] = 0;
    dest[0]["DEMO"] = root;
    dest[0]["UNC"] = "/work/";
    dest[0]["DEV"]["ID"] = 0;
    dest[0]["DEV"]["T"] = "local";
    dest[1]["DTYP"] = 0;
    dest[1]["DEMO"] = std::string(VEX_MASTER_DB_DIR);
    dest[1]["UNC"] = "/";
    dest[1]["DEV"]["ID"] = 1;
    dest[1]["DEV"]["T"] = "master";
    doc["MEM"]["DEST"] = dest;
    mem["DEST"][0]["MSIZ"] = -1;
    mem["DEST"][1]["MSIZ"] = -1;
    mem["MASTER"]["FILE"] = "measurements.db";
    return doc;
}

type_pTelegram startTelegram() {
    auto t = std::make_unique<Telegram>();
    t->sdwFirstWord = 1;
    t->sdwDestination = Telegram::kDestDatabases;
    t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.ADR", R"(["T1","T2"])", 0);
    t->addInstructiontoTelegram(InstSet, "$.SERV.STAT.MEAS.DTB", "START", 0);
    return t;
}

type_pTelegram valuesTelegram(long long du) {
    auto t = std::make_unique<Telegram>();
    t->sdwFirstWord = 1;
    t->sdwDestination = Telegram::kDestDatabases;
    Json::Value entry;
    entry["DU"].append(Json::Int64(du));
    for (int i = 0; i < kValuesPerEntry; ++i) {
        if (i) entry["DU"].append(Json::Int64(du));
        entry["T1"].append("21.5");
        entry["T2"].append(std::to_string(du % 100));
    }
    t->getRootValue()["INST"]["SET"]["MEM"].append(entry);
    return t;
}

// Start and values straight into the recording, as its insert thread hands
// them on.
class Recorder : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::insertMeasureTelegram;
    using JV_DatabaseMeasure::startMeasureTelegram;
};

// The child: records until it is killed. Reports on `fd` each message
// number raised ("M n"), and each value handed to the database ("T du").
[[noreturn]] void record(const std::string& root, int fd, long long firstDu) {
    JSON::JSONObject master;
    master.getRootValue() = masterDocument(root);
    Recorder db;
    db.sigTelegram.connect([fd](type_pTelegram& t) {
        for (const Json::Value& m : t->getRootValue()["INST"]["MSG"]["VAL"]) dprintf(fd, "M %d\n", m["NR"].asInt());
    });
    db.setMasterJSON(&master);
    db.open();
    type_pTelegram start = startTelegram();
    db.startMeasureTelegram(start);
    if (db.measureState() != JV_DatabaseMeasure::eStateRunning) throw std::runtime_error("the run did not start");
    const auto end = Steady::now() + std::chrono::seconds(10);
    for (long long du = firstDu; Steady::now() < end; ++du) {
        type_pTelegram values = valuesTelegram(du);
        db.insertMeasureTelegram(values);
        dprintf(fd, "T %lld\n", du);
    }
    std::_Exit(0);
}

struct Report {
    std::vector<std::pair<long long, Steady::time_point>> values;  // du and when it was reported
    std::vector<int> messages;
    std::vector<std::string> errors;
};

void vParse(std::string& pending, Report& report, Steady::time_point at) {
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        if (line.size() > 2 && line[0] == 'T') report.values.emplace_back(std::stoll(line.substr(2)), at);
        if (line.size() > 2 && line[0] == 'M') report.messages.push_back(std::stoi(line.substr(2)));
        if (line.size() > 2 && line[0] == 'E') report.errors.push_back(line.substr(2));
    }
}

// Runs one child for `runFor`, kills it and returns what it reported.
Report recordAndKill(const std::string& root, long long firstDu, std::chrono::milliseconds runFor,
                     Steady::time_point& killedAt) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        try {
            record(root, fds[1], firstDu);
        } catch (std::exception& e) {
            const ExceptionLog* log = dynamic_cast<const ExceptionLog*>(&e);
            dprintf(fds[1], "E %s\n", log != nullptr ? log->diagnostic().c_str() : e.what());
        }
        std::_Exit(2);
    }
    close(fds[1]);
    Report report;
    std::string pending;
    const Steady::time_point deadline = Steady::now() + runFor;
    char buffer[4096];
    while (Steady::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        vParse(pending, report, Steady::now());
    }
    kill(pid, SIGKILL);
    killedAt = Steady::now();
    int status = 0;
    waitpid(pid, &status, 0);
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) pending.append(buffer, static_cast<std::size_t>(n));
    vParse(pending, report, killedAt);
    close(fds[0]);
    return report;
}

// What the file holds after a kill: the "DU" of every stored entry and the
// row count of every value table. Tables whose row count is as at the check
// before are not read again; fewer rows than then is a loss.
struct Stored {
    std::set<long long> values;
    std::map<std::string, std::int64_t> rows;
    std::int64_t runs = 0;
};

void vReadStored(const std::string& file, Stored& stored) {
    Database::SQLite db(file);
    db.openConnection();
    try {
        db.checkDatabase(Database::eCheckDatabaseLong);
    } catch (ExceptionLog& e) {
        ADD_FAILURE() << "integrity check: " << e.cause();
        return;
    }
    const std::int64_t runs = db.executeQuery("SELECT count(*) AS n FROM zq_tbl_MEASURE_Collection").getInt(0, "n");
    EXPECT_GE(runs, stored.runs) << "runs lost";
    stored.runs = runs;
    std::map<std::string, std::int64_t> rows;
    const Database::ResultSet tables = db.getTables();
    for (const auto& row : tables.getRows()) {
        const std::string name = boost::any_cast<std::string>(row.at(0));
        if (name.rfind("zq_tbl_MEASURE_Value_", 0) != 0) continue;
        rows[name] = db.executeQuery("SELECT count(*) AS n FROM " + name).getInt(0, "n");
        const auto before = stored.rows.find(name);
        if (before != stored.rows.end() && before->second == rows[name]) continue;
        if (before != stored.rows.end()) {
            EXPECT_GT(rows[name], before->second) << name << " lost rows";
        }
        const Database::ResultSet values = db.executeQuery("SELECT SValue FROM " + name);
        for (std::size_t i = 0; i < values.size(); ++i) {
            Json::Value entries;
            std::string error;
            EXPECT_TRUE(JSON::parse("[" + values.getText(i, "SValue") + "]", entries, &error)) << error;
            for (const Json::Value& entry : entries) {
                for (const Json::Value& du : entry["DU"]) stored.values.insert(du.asInt64());
            }
        }
    }
    for (const auto& table : stored.rows) EXPECT_EQ(rows.count(table.first), 1u) << table.first << " is gone";
    stored.rows = rows;
}

TEST(MeasurePowerLoss, KilledRecordingLeavesAWholeFileWithItsRows) {
    vextest::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string file = root + "/work/measurements.db";
    const unsigned seed = std::random_device{}();
    std::printf("kill points from seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> runFor(0, kLongestRunMs);

    std::set<long long> required;  // values that must stay for good
    Stored stored;
    std::size_t killsDuringWrites = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        Steady::time_point killedAt;
        const Report report =
            recordAndKill(root, 1000000LL * (kill + 1), std::chrono::milliseconds(runFor(random)), killedAt);
        for (int m : report.messages) EXPECT_EQ(kRecoveryMessages.count(m), 0u) << "message " << m;
        EXPECT_EQ(report.errors, std::vector<std::string>{});
        const Steady::time_point written = killedAt - std::chrono::milliseconds(kWriteCycleMs + kWriteSlackMs);
        for (const auto& value : report.values) {
            if (value.second <= written) required.insert(value.first);
        }
        if (!report.values.empty()) ++killsDuringWrites;
        if (!fs::exists(file)) continue;  // killed before the first open made it
        vReadStored(file, stored);
        std::size_t missing = 0;
        for (long long du : required) missing += stored.values.count(du) == 0 ? 1 : 0;
        EXPECT_EQ(missing, 0u) << "of " << required.size() << " values written a write interval before a kill";
    }
    std::printf("%zu of %d kills while values were recorded, %zu values checked\n", killsDuringWrites, kKills,
                required.size());
    EXPECT_GT(killsDuringWrites, 0u);
}

}  // namespace
