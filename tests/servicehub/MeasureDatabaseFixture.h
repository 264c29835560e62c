#pragma once
// A measurement database for one test: a master JSON whose working file lies
// in a temporary folder (the master copy is the build's), a fake clock, the
// telegrams the database raises and those it sends to the device, the
// telegram builders of the device side, and readers of the stored file.
//
// Db is the class under test: JV_DatabaseMeasure or a test subclass that
// makes protected members reachable.

#include "JV_DatabaseMeasure.h"

#include "FakeClock.h"
#include "JsonText.h"
#include "MeasureFileSettings.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace measuretest {

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;

constexpr std::uint64_t kNow = 1700000000000;
constexpr unsigned kWriteCycle = 1000;  // ms

// A telegram as raised or sent: first word, destination word, body.
struct Raised {
    int first = 0;
    int destination = 0;
    Json::Value body;
};

inline Json::Value json(const char* text) {
    Json::Value v;
    EXPECT_TRUE(JSON::parse(text, v)) << text;
    return v;
}

// A SET telegram of the device side's form, one entry per path.
inline type_pTelegram setTelegram(const std::vector<std::pair<std::string, Json::Value>>& entries) {
    auto t = std::make_unique<Telegram>();
    t->sdwFirstWord = 1;
    t->sdwDestination = 11;
    Json::Value& list = t->getRootValue()["INST"]["SET"]["VAL"];
    for (const auto& e : entries) {
        Json::Value entry;
        entry["DEST"]["PATH"] = e.first;
        entry["MODE"] = 0;
        entry["VAL"] = e.second;
        list.append(entry);
    }
    return t;
}

inline type_pTelegram startTelegram(const Json::Value& addresses, double startTime = 5000.0,
                                    const char* dtb = "START") {
    return setTelegram({{JV_DatabaseMeasure::kAddressPath, addresses},
                        {"$.SERV.STAT.MEAS.DIM", json(R"(["C","%"])")},
                        {"$.SERV.STAT.MEAS.KB", json(R"(["K1","K2"])")},
                        {"$.SERV.STAT.MEAS.FILE.VAL", Json::Value("Run")},
                        {"$.SERV.STAT.MEAS.DTB", Json::Value(dtb)},
                        {"$.SERV.STAT.MEAS.STAT", Json::Value(startTime)}});
}

inline type_pTelegram stopTelegram(double stopTime) {
    return setTelegram({{"$.SERV.STAT.MEAS.DTB", Json::Value("STOP")}, {"$.SERV.STAT.MEAS.STOT", Json::Value(stopTime)}});
}

// Measurement entries: {"DU":[...], "<adr>":[...], ...} each.
inline type_pTelegram values(const Json::Value& entries) {
    auto t = std::make_unique<Telegram>();
    t->sdwFirstWord = 1;
    t->sdwDestination = 9;
    t->getRootValue()["INST"]["SET"]["MEM"] = entries;
    return t;
}

// One value telegram of recordRun: its time and one value per address.
struct RunEntry {
    double time;
    std::vector<Json::Value> values;
};

template <class Db = JV_DatabaseMeasure>
class MeasureDatabaseFixture : public ::testing::Test {
protected:
    MeasureDatabaseFixture()
        : root(boost::filesystem::canonical(dir.path()).string()),
          clock(std::make_shared<vextest::FakeClock>(kNow)) {
        setDefaultClock(clock);
        db = std::make_unique<Db>();
        setDefaultClock(nullptr);
        Json::Value& r = master.getRootValue();
        Json::Value& local = r["MEM"]["DEST"][0];
        local["DTYP"] = 0;
        local["DEMO"] = root;
        local["UNC"] = "/work/";
        local["DEV"]["ID"] = 0;
        local["DEV"]["T"] = "Local";
        Json::Value& build = r["MEM"]["DEST"][1];
        build["DTYP"] = 0;
        build["DEMO"] = std::string(VEX_MASTER_DB_DIR);
        build["UNC"] = "/";
        build["DEV"]["ID"] = 1;
        build["DEV"]["T"] = "Build";
        r["INI"]["CONFIG"]["WEBSERVERNAME"] = "vexbox";
        Json::Value& mem = r["INI"]["DTBS"]["MEM"];
        mem["CHECKCYLCE"] = 0;
        mem["TIMEOUT_WRITECYCLE"] = kWriteCycle;
        mem["MAXREADDATABASETELEGRAMS"] = 100;
        vextest::setMeasureFiles(mem);
        mem["DEST"][0]["MSIZ"] = -1;
        mem["DEST"][1]["MSIZ"] = -1;
        r["SERV"]["STAT"]["MEAS"]["VAL"] = "START";
        db->sigTelegram.connect([this](type_pTelegram& t) { record(raised, *t); });
        db->sigComTelegram.connect([this](type_pTelegram& t) { record(toDevice, *t); });
    }
    ~MeasureDatabaseFixture() override { db.reset(); }

    void record(std::vector<Raised>& list, const Telegram& t) {
        std::lock_guard<std::mutex> lock(mtx);
        list.push_back({t.sdwFirstWord, t.sdwDestination, t.getRootValue()});
        cv.notify_all();
    }

    void openDb() {
        db->setMasterJSON(&master);
        db->open();
    }

    std::string measureFile() const { return root + "/work/measurements.db"; }

    void send(type_pTelegram t) { db->telegramReceived(nullptr, t); }

    // Everything sent before is handled once the thread has taken the next one.
    void sync() {
        send(setTelegram({{"$.SERV.FCT.NONE.VAL", Json::Value(1)}}));
        waitUntil([this] { return db->insertQueueSize() == 0; }, "insert queue drained");
    }

    void waitUntil(const std::function<bool()>& done, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Waits for the count-th message telegram of that number.
    void waitForMessage(int number, std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mtx);
        const bool seen = cv.wait_for(lock, std::chrono::seconds(20), [&] { return messagesLocked(number) >= count; });
        ASSERT_TRUE(seen) << "message " << number;
    }
    std::size_t messages(int number) {
        std::lock_guard<std::mutex> lock(mtx);
        return messagesLocked(number);
    }
    std::size_t messagesLocked(int number) {
        std::size_t n = 0;
        for (const Raised& t : raised) {
            for (const Json::Value& m : t.body["INST"]["MSG"]["VAL"]) n += m["NR"].asInt() == number ? 1 : 0;
        }
        return n;
    }
    // The first message of that number (the message entry as body).
    Raised message(int number) {
        std::lock_guard<std::mutex> lock(mtx);
        for (const Raised& t : raised) {
            for (const Json::Value& m : t.body["INST"]["MSG"]["VAL"])
                if (m["NR"].asInt() == number) return {t.first, t.destination, m};
        }
        return {};
    }
    std::vector<Raised> deviceRequests() {
        std::lock_guard<std::mutex> lock(mtx);
        return toDevice;
    }
    // The SET values of the path in the raised telegrams, in order.
    std::vector<Json::Value> raisedValues(const std::string& path) {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<Json::Value> found;
        for (const Raised& t : raised) {
            for (const Json::Value& e : t.body["INST"]["SET"]["VAL"])
                if (e["DEST"]["PATH"].asString() == path) found.push_back(e["VAL"]);
        }
        return found;
    }

    // The last raised telegram that sets the path.
    Telegram lastSetting(const std::string& path) {
        std::lock_guard<std::mutex> lock(mtx);
        Telegram found;
        for (const Raised& t : raised) {
            Telegram candidate;
            candidate.getRootValue() = t.body;
            if (candidate.getInstructionValueRef(InstSet, path) != nullptr) {
                found = candidate;
                found.sdwDestination = t.destination;
            }
        }
        return found;
    }

    // START, wait until the run is set up.
    void startRun(const Json::Value& addresses, std::size_t nth = 1) {
        send(startTelegram(addresses));
        waitForMessage(945, nth);
    }
    void stopRun(double stopTime) {
        send(stopTelegram(stopTime));
        sync();
    }

    // Records one finished run through the insert thread: START with the
    // addresses, one value telegram per entry (the clock passes the write
    // interval before each and the entry is handled before the next, so each
    // entry is a row of its own), STOP; waits until the run is closed. The
    // database must be open. Returns the run's measure id (NCollectionID),
    // -1 when it was not stored.
    SQLInt recordRun(const std::vector<std::string>& addresses, const std::vector<RunEntry>& entries,
                     double startTime = 5000.0, double stopTime = 9000.0) {
        Json::Value list(Json::arrayValue);
        for (const std::string& a : addresses) list.append(a);
        const std::size_t started = messages(945);
        send(startTelegram(list, startTime));
        waitForMessage(945, started + 1);
        const SQLInt id = runningRun();
        for (const RunEntry& e : entries) {
            Json::Value entry;
            entry["DU"].append(e.time);
            for (std::size_t i = 0; i < addresses.size() && i < e.values.size(); ++i)
                entry[addresses[i]].append(e.values[i]);
            Json::Value telegram(Json::arrayValue);
            telegram.append(entry);
            clock->advance(kWriteCycle + 1);
            send(values(telegram));
            sync();
        }
        stopRun(stopTime);
        const ResultSet closed = query("SELECT DTEnd FROM " + std::string(JV_DatabaseMeasure::kCollectionTable) +
                                       " WHERE NCollectionID = " + std::to_string(id));
        EXPECT_TRUE(closed.size() == 1 && !closed.isNull(0, "DTEnd")) << "run " << id << " not closed";
        return closed.size() == 1 ? id : -1;
    }

    // ---- readers of the stored file (a connection of their own each)
    ResultSet query(const std::string& sql) {
        SQLite file(measureFile());
        file.openConnection();
        return file.executeQuery(sql);
    }
    // Ids of all collection rows, finished or not, ascending.
    std::vector<SQLInt> storedRuns() {
        const ResultSet r = query("SELECT NCollectionID FROM " + std::string(JV_DatabaseMeasure::kCollectionTable) +
                                  " ORDER BY NCollectionID");
        std::vector<SQLInt> ids;
        for (std::size_t i = 0; i < r.size(); ++i) ids.push_back(r.getInt(i, "NCollectionID"));
        return ids;
    }
    // The collection without an end time; -1 when none.
    SQLInt runningRun() {
        const ResultSet r = query("SELECT MAX(NCollectionID) AS ID FROM " +
                                  std::string(JV_DatabaseMeasure::kCollectionTable) + " WHERE DTEnd IS NULL");
        return r.empty() || r.isNull(0, "ID") ? -1 : r.getInt(0, "ID");
    }
    // The value table of a collection; empty when it has no measure element.
    std::string valueTable(SQLInt collection) {
        const ResultSet r = query("SELECT NElementID FROM " + std::string(JV_DatabaseMeasure::kElementTable) +
                                  " WHERE NType = 2 AND NRefID = " + std::to_string(collection));
        return r.empty() ? std::string()
                         : JV_DatabaseMeasure::kValueTableStem + std::to_string(r.getInt(0, "NElementID"));
    }
    bool tablePresent(const std::string& table) {
        return query("SELECT count(*) AS N FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'")
                   .getInt(0, "N") == 1;
    }
    // Rows of a value table; -1 when the table is missing.
    SQLInt valueRowCount(const std::string& table) {
        if (table.empty() || !tablePresent(table)) return -1;
        return query("SELECT count(*) AS N FROM " + table).getInt(0, "N");
    }
    ResultSet rows(SQLInt collection, const std::string& columns = "*") {
        return query("SELECT " + columns + " FROM " + valueTable(collection) + " ORDER BY ROWID");
    }

    vextest::TempDir dir;
    std::string root;
    std::shared_ptr<vextest::FakeClock> clock;
    JSON::JSONObject master;
    std::unique_ptr<Db> db;
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<Raised> raised;    // under mtx
    std::vector<Raised> toDevice;  // under mtx
};

}  // namespace measuretest
