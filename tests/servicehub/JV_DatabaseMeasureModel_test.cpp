// The measurement database's settings, destinations, open and close, USB
// events and destination changes, over real SQLite files in a temporary
// folder made from the build's master copy.

#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "MeasureFileSettings.h"
#include "Singleton.h"
#include "TempDir.h"
#include "USBStatus.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasure;
namespace fs = boost::filesystem;

namespace {

class ProbedMeasure : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::i32MeasureState;
    using JV_DatabaseMeasure::i64TotalSize;
    using JV_DatabaseMeasure::strDatabaseFile;
    using JV_DatabaseMeasure::strJournalMode;
    using JV_DatabaseMeasure::strMasterFile;
    using JV_DatabaseMeasure::strTempFile;
    using JV_DatabaseMeasure::strWebServerName;
    using JV_DatabaseMeasure::u32MaxReadRows;
    using JV_DatabaseMeasure::u32ResetOnStart;

    std::string journalMode() {
        return getDatabase()->executeQuery("PRAGMA journal_mode").getText(0, "journal_mode");
    }
};

// What the database raised: message numbers and SET values in order.
struct Sent {
    std::vector<int> messages;
    std::vector<std::pair<std::string, Json::Value>> values;

    bool hasMessage(int number) const {
        for (int m : messages) {
            if (m == number) return true;
        }
        return false;
    }
    // The last value sent for a path; null when none.
    Json::Value last(const std::string& path) const {
        Json::Value found;
        for (const auto& v : values) {
            if (v.first == path) found = v.second;
        }
        return found;
    }
    void clear() {
        messages.clear();
        values.clear();
    }
};

// Destinations 0 to 2 are working folders d0..d2 below a temporary folder;
// destination 3 holds the master copy. A destination "fails" when its
// folder is a regular file.
class MeasureModel : public ::testing::Test {
protected:
    MeasureModel() : root(fs::canonical(dir.path()).string()) {
        Json::Value& r = document.getRootValue();
        r["INI"]["CONFIG"]["WEBSERVERNAME"] = "box";
        for (int i = 0; i < 3; ++i) {
            r["MEM"]["DEST"][i]["DTYP"] = 1;
            r["MEM"]["DEST"][i]["DEMO"] = folder(i);
            r["MEM"]["DEST"][i]["UNC"] = "/";
            fs::create_directories(folder(i));
        }
        r["MEM"]["DEST"][3]["DTYP"] = 1;
        r["MEM"]["DEST"][3]["DEMO"] = std::string(VEX_MASTER_DB_DIR);
        r["MEM"]["DEST"][3]["UNC"] = "/";
        Json::Value& mem = r["INI"]["DTBS"]["MEM"];
        mem["CHECKCYLCE"] = 0;
        vextest::setMeasureFiles(mem, 3);
    }

    std::string folder(int i) const { return root + "/d" + std::to_string(i); }
    std::string workingFile(int i) const { return folder(i) + "/measurements.db"; }
    Json::Value& mem() { return document.getRootValue()["INI"]["DTBS"]["MEM"]; }

    void breakDestination(int i) {
        fs::remove_all(folder(i));
        vextest::writeFile(folder(i), "a file where a folder belongs");
    }

    // Configures the database and records what it raises (from several
    // threads).
    void configure() {
        db.setMasterJSON(&document);
        db.sigTelegram.connect([this](type_pTelegram& t) {
            std::lock_guard<std::mutex> lock(sentMutex);
            const Json::Value& body = static_cast<const Telegram&>(*t).getRootValue();
            if (body["INST"].isMember("MSG")) {
                sent.messages.push_back(body["INST"]["MSG"]["VAL"][0]["NR"].asInt());
            }
            for (const Json::Value& e : body["INST"]["SET"]["VAL"]) {
                sent.values.emplace_back(e["DEST"]["PATH"].asString(), e["VAL"]);
            }
        });
    }

    static void addRun(const std::string& file) {
        SQLite f(file);
        f.openConnection();
        f.executeStm("INSERT INTO zq_tbl_MEASURE_Collection (SDescription, DTStart, DTEnd) VALUES ('kept', 1, 2)");
    }
    static std::size_t runs(const std::string& file) {
        SQLite f(file);
        f.openConnection();
        return f.executeQuery("SELECT NCollectionID FROM zq_tbl_MEASURE_Collection").size();
    }

    vextest::TempDir dir;
    std::string root;
    JSON::JSONObject document;
    std::mutex sentMutex;
    Sent sent;
    ProbedMeasure db;
};

TEST_F(MeasureModel, OpenChoosesTheFirstDestinationThatOpens) {
    const struct {
        const char* name;
        unsigned configured;
        std::set<int> failing;
        unsigned active;
    } cases[] = {
        {"configured opens", 1, {}, 1},
        {"next one", 1, {1}, 2},
        {"wraps to 0, the master copy's folder is no fall-back", 2, {2}, 0},
        {"two fail", 0, {0, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbedMeasure probe;
        for (int i = 0; i < 3; ++i) {
            fs::remove_all(folder(i));
            fs::create_directories(folder(i));
        }
        for (int i : c.failing) breakDestination(i);
        mem()["DATABASE"]["DEST"]["IDX"] = c.configured;
        probe.setMasterJSON(&document);
        Sent seen;
        probe.sigTelegram.connect([&](type_pTelegram& t) {
            const Json::Value& body = static_cast<const Telegram&>(*t).getRootValue();
            if (body["INST"].isMember("MSG")) seen.messages.push_back(body["INST"]["MSG"]["VAL"][0]["NR"].asInt());
            for (const Json::Value& e : body["INST"]["SET"]["VAL"]) {
                seen.values.emplace_back(e["DEST"]["PATH"].asString(), e["VAL"]);
            }
        });
        probe.open();
        EXPECT_TRUE(probe.isOpen());
        EXPECT_EQ(probe.activeDestinationIndex(), c.active);
        EXPECT_EQ(seen.last("$.MEM.CSEL.DEST").asUInt(), c.active);
        EXPECT_EQ(seen.hasMessage(1000), c.active != c.configured);
        EXPECT_TRUE(seen.hasMessage(943));
        // Only the destination opened received the master copy.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::is_regular_file(workingFile(i)), i == static_cast<int>(c.active));
        seen.clear();
        probe.open();  // already open: nothing sent
        EXPECT_TRUE(seen.messages.empty() && seen.values.empty());
        probe.close();
        EXPECT_EQ(seen.messages, std::vector<int>{997});
        probe.close();  // closed already: silent
        EXPECT_EQ(seen.messages, std::vector<int>{997});
    }
}

// A receiver that refuses the telegrams of an open fails the pass after the
// file was opened; the file and its runs must survive that.
TEST_F(MeasureModel, AFailedOpenNeverReplacesAWorkingFileThatHoldsRuns) {
    const struct {
        const char* name;
        int refusedPasses;
        bool opens;
    } cases[] = {{"brief failure", 1, true}, {"every pass fails", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbedMeasure probe;
        fs::remove_all(folder(0));
        fs::create_directories(folder(0));
        fs::copy_file(std::string(VEX_MASTER_DB_DIR) + "/measurements.db", workingFile(0));
        addRun(workingFile(0));
        breakDestination(1);
        breakDestination(2);
        probe.setMasterJSON(&document);
        int refused = 0;
        std::vector<int> messages;
        probe.sigTelegram.connect([&](type_pTelegram& t) {
            const Json::Value& body = static_cast<const Telegram&>(*t).getRootValue();
            if (body["INST"].isMember("MSG")) messages.push_back(body["INST"]["MSG"]["VAL"][0]["NR"].asInt());
            if (t->getInstructionValue(InstSet, "$.MEM.CSEL.DEST").isNull() || refused >= c.refusedPasses) return;
            ++refused;
            throw std::runtime_error("receiver refuses");
        });
        if (c.opens) {
            probe.open();
            EXPECT_TRUE(probe.isOpen());
            EXPECT_EQ(probe.activeDestinationIndex(), 0u);
        } else {
            try {
                probe.open();
                ADD_FAILURE() << "no error";
            } catch (const ExceptionLog& e) {
                EXPECT_STREQ(e.what(), "JV_DatabaseMeasure::open() failed");
                EXPECT_NE(e.cause().find("receiver refuses"), std::string::npos) << e.cause();
            }
            EXPECT_FALSE(probe.isOpen());
            EXPECT_EQ(messages.back(), 999);
        }
        probe.close();
        EXPECT_EQ(runs(workingFile(0)), 1u);
        EXPECT_FALSE(fs::is_regular_file(folder(1) + "/measurements.db"));
    }
}

TEST_F(MeasureModel, TotalSizeIsPublishedInWholeUnits) {
    configure();
    const struct {
        long long bytes;
        int published;
    } cases[] = {{2076672, 2}, {1038335, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        db.i64TotalSize = c.bytes;
        sent.clear();
        db.open();
        EXPECT_EQ(sent.last("$.MEM.SG.VAL"), c.published);
        db.close();
    }
}

TEST_F(MeasureModel, SettingsAreReadWithTheirDefaults) {
    configure();
    EXPECT_EQ(db.strWebServerName, "box");
    EXPECT_EQ(db.u32ResetOnStart, 0u);
    EXPECT_EQ(db.u32MaxReadRows, 0u);
    EXPECT_EQ(db.strJournalMode, "DELETE");
    EXPECT_EQ(db.strDatabaseFile, workingFile(0));
    EXPECT_EQ(db.strMasterFile, std::string(VEX_MASTER_DB_DIR) + "/measurements.db");
    EXPECT_EQ(db.strTempFile, folder(0) + "/measurements.tmp");
    db.open();
    EXPECT_EQ(db.journalMode(), "delete");  // survives a killed process
    db.close();

    mem()["RESETMEASUREDATABASEONSTARTMEASURE"] = 1;
    mem()["MAXREADDATABASETELEGRAMS"] = 500;
    mem()["JOURNALMODE"] = "truncate";
    mem()["DATABASE"]["DEST"]["IDX"] = 2;
    db.setMasterJSON(&document);
    EXPECT_EQ(db.u32ResetOnStart, 1u);
    EXPECT_EQ(db.u32MaxReadRows, 500u);
    EXPECT_EQ(db.configuredDestinationIndex(), 2u);
    EXPECT_EQ(db.strDatabaseFile, workingFile(2));
    db.open();
    EXPECT_EQ(db.journalMode(), "truncate");
}

TEST_F(MeasureModel, SettingsThatRefuseTheConfiguration) {
    const struct {
        const char* name;
        std::function<void(Json::Value&)> change;
        const char* error;
    } cases[] = {
        {"no destinations", [](Json::Value& r) { r["MEM"].removeMember("DEST"); }, "No Destination available"},
        {"no web server name", [](Json::Value& r) { r["INI"]["CONFIG"]["WEBSERVERNAME"] = ""; },
         "Initial Webservername not available"},
        {"no settings", [](Json::Value& r) { r["INI"]["DTBS"]["MEM"] = Json::Value(); },
         "Initial Config Info not available"},
        {"no file name", [](Json::Value& r) { r["MEM"]["DEST"][0]["DEMO"] = ""; r["MEM"]["DEST"][0]["UNC"] = "";
                                              r["INI"]["DTBS"]["MEM"]["DATABASE"]["FILE"] = ""; },
         "Initial Databasefile Info not available"},
        {"WAL", [](Json::Value& r) { r["INI"]["DTBS"]["MEM"]["JOURNALMODE"] = "WAL"; },
         "Initial Journalmode not usable"},
        {"file climbs out of its destination",
         [](Json::Value& r) { r["INI"]["DTBS"]["MEM"]["DATABASE"]["FILE"] = "../../etc/m.db"; },
         "Databasefile outside its destination"},
        {"sub-path climbs out", [](Json::Value& r) { r["MEM"]["DEST"][0]["UNC"] = "/a/../../"; },
         "Databasefile outside its destination"},
        {"temporary file climbs out", [](Json::Value& r) { r["INI"]["DTBS"]["MEM"]["TEMP"]["FILE"] = "../t.db"; },
         "Databasefile outside its destination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSON::JSONObject settings = document;
        c.change(settings.getRootValue());
        ProbedMeasure probe;
        try {
            probe.setMasterJSON(&settings);
            ADD_FAILURE() << "accepted";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseMeasure::setMasterJSON() failed");
            EXPECT_NE(e.cause().find(c.error), std::string::npos) << e.cause();
        }
    }
    // A sub-path that comes back down stays inside.
    mem()["DATABASE"]["FILE"] = "x/../measurements.db";
    EXPECT_NO_THROW(db.setMasterJSON(&document));
}

TEST_F(MeasureModel, UsbDestinationsAreRegisteredBeforeTheWebServerNameIsChecked) {
    Json::Value& r = document.getRootValue();
    r["MEM"]["DEST"][2]["DTYP"] = 2;
    r["MEM"]["DEST"][2]["DEPA"] = "/dev/sdz";
    r["INI"]["CONFIG"]["WEBSERVERNAME"] = "";
    EXPECT_THROW(db.setMasterJSON(&document), ExceptionLog);
    USBStatus* usb = Singleton<USBStatus>::getInstance();
    EXPECT_EQ(usb->getUSBState(folder(2)).strDevicePath, "/dev/sdz");
    Singleton<USBStatus>::releaseInstance();
}

// A destination whose sub-path leaves its mount directory is never opened,
// also when a client chooses it.
TEST_F(MeasureModel, OpenSkipsADestinationOutsideItsMountDirectory) {
    document.getRootValue()["MEM"]["DEST"][0]["UNC"] = "/../";
    mem()["DATABASE"]["DEST"]["IDX"] = 1;
    mem()["TEMP"]["DEST"]["IDX"] = 1;
    configure();
    type_pTelegram change = std::make_unique<Telegram>();
    change->addInstructiontoTelegram(InstSet, "$.MEM.DSEL.VAL", "0", 0);
    db.configDestTelegram(change);
    EXPECT_EQ(db.configuredDestinationIndex(), 0u);
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.activeDestinationIndex(), 1u);
    EXPECT_TRUE(sent.hasMessage(1000));
    EXPECT_FALSE(fs::exists(root + "/measurements.db"));
}

class MeasureDestinationChange : public MeasureModel {
protected:
    MeasureDestinationChange() {
        mem()["DEST"][0]["MSIZ"] = 10;
        mem()["DEST"][1]["MSIZ"] = 20;
        configure();
        db.open();
        db.close();
    }

    static type_pTelegram request(const Json::Value& dsel, const Json::Value& size) {
        type_pTelegram t = std::make_unique<Telegram>();
        auto text = [](const Json::Value& v) { return v.isString() ? "\"" + v.asString() + "\"" : v.toStyledString(); };
        if (!dsel.isNull()) t->addInstructiontoTelegram(InstSet, "$.MEM.DSEL.VAL", text(dsel), 0);
        if (!size.isNull()) t->addInstructiontoTelegram(InstSet, "$.MEM.SIZE.VAL", text(size), 0);
        // What else a client might slip in: never applied.
        t->addInstructiontoTelegram(InstSet, "$.INI.DTBS.MEM.DATABASE.FILE", "\"../../evil.db\"", 0);
        t->addInstructiontoTelegram(InstSet, "$.MEM.DEST[0].DEMO", "\"/\"", 0);
        t->addInstructiontoTelegram(InstSet, "$.INI.CONFIG.WEBSERVERNAME", "\"evil\"", 0);
        return t;
    }
};

TEST_F(MeasureDestinationChange, OnlyTheIndexAndTheSizeAreStored) {
    Json::Value before = document.getRootValue();
    type_pTelegram t = request(2, "-1");
    db.configDestTelegram(t);
    const Json::Value& r = document.getRootValue();
    EXPECT_EQ(r["INI"]["DTBS"]["MEM"]["DATABASE"]["DEST"]["IDX"], 2);
    EXPECT_EQ(r["INI"]["DTBS"]["MEM"]["DEST"][0]["MSIZ"], -1);  // the destination configured before
    EXPECT_EQ(r["INI"]["DTBS"]["MEM"]["DEST"][1]["MSIZ"], 20);
    EXPECT_EQ(r["INI"]["DTBS"]["MEM"]["DATABASE"]["FILE"], "measurements.db");
    EXPECT_EQ(r["MEM"]["DEST"], before["MEM"]["DEST"]);
    EXPECT_EQ(r["INI"]["CONFIG"]["WEBSERVERNAME"], "box");
    // Not recording: reopened on the new destination at once.
    EXPECT_EQ(db.configuredDestinationIndex(), 2u);
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.activeDestinationIndex(), 2u);
    EXPECT_TRUE(fs::is_regular_file(workingFile(2)));

    t = request(Json::Value(), "7");
    db.configDestTelegram(t);
    EXPECT_EQ(r["INI"]["DTBS"]["MEM"]["DEST"][2]["MSIZ"], 7);
}

TEST_F(MeasureDestinationChange, ValuesOutOfRangeStoreNothing) {
    const struct {
        const char* name;
        Json::Value dsel;
        Json::Value size;
    } cases[] = {
        {"negative index", -1, Json::Value()},
        {"index past the list", 4, Json::Value()},
        {"index as text with a letter", "1a", Json::Value()},
        {"index true", true, Json::Value()},
        {"empty size", Json::Value(), ""},
        {"size with a letter", Json::Value(), "12a"},
        {"size below -1", Json::Value(), "-5"},
        {"size above 32 bits", Json::Value(), "2147483648"},
        {"good index, bad size", 1, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json::Value before = document.getRootValue();
        type_pTelegram t = request(c.dsel, c.size);
        try {
            db.configDestTelegram(t);
            ADD_FAILURE() << "accepted";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseMeasure::configDestTelegram() failed");
        }
        EXPECT_EQ(document.getRootValue(), before);
        EXPECT_EQ(db.configuredDestinationIndex(), 0u);
    }
}

TEST_F(MeasureDestinationChange, WhileRecordingTheChangeWaitsForTheNextOpen) {
    db.open();
    db.i32MeasureState = JV_DatabaseMeasure::eStateRunning;
    type_pTelegram t = request(1, Json::Value());
    db.configDestTelegram(t);
    EXPECT_EQ(db.configuredDestinationIndex(), 1u);
    EXPECT_EQ(db.activeDestinationIndex(), 0u);
    EXPECT_FALSE(fs::exists(workingFile(1)));
    db.i32MeasureState = JV_DatabaseMeasure::eStateIdle;
}

// Destination 0 is a USB stick; removing it means its mount folder goes.
class MeasureUsb : public MeasureModel {
protected:
    MeasureUsb() {
        document.getRootValue()["MEM"]["DEST"][0]["DTYP"] = 2;
        document.getRootValue()["MEM"]["DEST"][0]["DEPA"] = "/dev/sdz";
        configure();
        db.open();
        sent.clear();
    }
    void removeStick() { fs::remove_all(folder(0)); }
};

TEST_F(MeasureUsb, StickRemovedDuringARunStopsItAndFallsOver) {
    db.i32MeasureState = JV_DatabaseMeasure::eStateRunning;
    removeStick();
    db.usbStatus(folder(0), 0);
    EXPECT_EQ(db.measureState(), JV_DatabaseMeasure::eStateError);
    EXPECT_TRUE(sent.hasMessage(948));
    EXPECT_TRUE(sent.hasMessage(1000));
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.activeDestinationIndex(), 1u);
    EXPECT_EQ(sent.last("$.MEM.CSEL.DEST"), 1);

    // The stick comes back: the configured destination again, no 1000.
    fs::create_directories(folder(0));
    sent.clear();
    db.usbStatus(folder(0), 1);
    EXPECT_EQ(db.activeDestinationIndex(), 0u);
    EXPECT_FALSE(sent.hasMessage(1000));
    EXPECT_EQ(sent.last("$.MEM.CSEL.DEST"), 0);
}

TEST_F(MeasureUsb, AnotherStickLeavesARunAlone) {
    db.i32MeasureState = JV_DatabaseMeasure::eStateRunning;
    db.usbStatus(root + "/other", 0);
    EXPECT_EQ(db.measureState(), JV_DatabaseMeasure::eStateRunning);
    EXPECT_TRUE(sent.messages.empty() && sent.values.empty());
    EXPECT_EQ(db.activeDestinationIndex(), 0u);
    db.i32MeasureState = JV_DatabaseMeasure::eStateIdle;

    // Not recording: any stick gone reopens (the configured one still opens).
    db.usbStatus(root + "/other", 0);
    EXPECT_TRUE(sent.hasMessage(997));
    EXPECT_TRUE(sent.hasMessage(943));
    EXPECT_EQ(db.activeDestinationIndex(), 0u);
}

}  // namespace

namespace {

// Read threads, the insert thread, the USB watcher and the facade open and
// close the database at the same time.
TEST_F(MeasureModel, OpensAndClosesFromSeveralThreadsTakeTurns) {
    document.getRootValue()["MEM"]["DEST"][0]["DTYP"] = 2;  // every watcher call reopens
    configure();
    std::atomic<int> failures{0};
    auto work = [&](int kind) {
        for (int i = 0; i < 20; ++i) {
            try {
                if (kind == 0) db.reOpen();
                else if (kind == 1) db.open();
                else db.usbStatus(folder(0), i % 2);
            } catch (std::exception&) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int kind = 0; kind < 3; ++kind) threads.emplace_back(work, kind);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    db.open();
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.activeDestinationIndex(), 0u);
}

}  // namespace
