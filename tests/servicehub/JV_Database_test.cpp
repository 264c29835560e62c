// The database facade over real SQLite files in a temporary folder, made
// from the master copies that the build produces.

#include "JV_Database.h"

#include "DefaultMaster.h"
#include "ExceptionLog.h"
#include "DatabaseSettings.h"
#include "FakeRequest.h"
#include "LogCapture.h"
#include "PasswordHash.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::ClientRequestResponse;
using TALVERON::HighLevelCommunication::JV_Database;
using TALVERON::HighLevelCommunication::PasswordHash;
using TALVERON::HighLevelCommunication::type_pClientRequestResponse;
namespace fs = boost::filesystem;

namespace {

const char* const kResetPath = "$.SERV.FCT.REST.VAL";

// The facade with its members in reach of the test.
class ProbedDatabase : public JV_Database {
public:
    using JV_Database::measurements;
    using JV_Database::systemLog;
    using JV_Database::users;
};

// Settings of the three databases: working files below <dir>/work, master
// copies straight from the build.
class Facade : public ::testing::Test {
protected:
    Facade() : root(fs::canonical(dir.path()).string()) {
        Json::Value& r = document.getRootValue();
        vextest::setDatabaseSettings(r, root, VEX_MASTER_DB_DIR);
        r["USMG"]["USLI"] = Json::Value(Json::arrayValue);
    }

    std::string measureFile() const { return root + "/work/measurements.db"; }
    std::string systemLogFile() const { return root + "/work/systemlog.db"; }
    std::string usersFile() const { return root + "/work/vexora.db"; }

    void start() {
        db.setMasterJSON(&document);
        db.open();
    }

    // Message numbers stored in the system log, oldest first.
    std::vector<int> storedMessages() {
        SQLite file(systemLogFile());
        file.openConnection();
        const ResultSet r = file.executeQuery("SELECT NMID FROM zq_tbl_SYSLOG_LOG ORDER BY NLogID");
        std::vector<int> numbers;
        for (std::size_t i = 0; i < r.size(); ++i) numbers.push_back(static_cast<int>(r.getInt(i, "NMID")));
        return numbers;
    }

    // A run left in the measurement file, to see whether a reset replaced it.
    void addStoredRun() {
        SQLite file(measureFile());
        file.openConnection();
        file.executeStm("INSERT INTO zq_tbl_MEASURE_Collection (SDescription) VALUES ('run')");
    }
    std::size_t storedRuns() {
        SQLite file(measureFile());
        file.openConnection();
        return file.executeQuery("SELECT NCollectionID FROM zq_tbl_MEASURE_Collection").size();
    }

    // An administrator with this password, also in the master JSON's user list.
    void addUser(const std::string& name, const std::string& password) {
        SQLite file(usersFile());
        file.openConnection();
        InsertStatement ins;
        ins.setTable("zq_tbl_USER_User");
        ins.addColumn("SUser", name);
        ins.addColumn("SPassword", PasswordHash().hash(password));
        ins.addColumn("SHint", std::string());
        ins.addColumn("NRefGroupID", SQLInt{1});
        ins.addColumn("DTLastLogin", -1.0);
        file.insertStm(ins);
        Json::Value entry;
        entry["NAME"] = name;
        entry["ID"] = Json::Int64(file.lastInsertRowId());
        entry["LAST"]["DU"] = -1;
        document.getRootValue()["USMG"]["USLI"].append(entry);
    }
    std::size_t storedUsers() {
        SQLite file(usersFile());
        file.openConnection();
        return file.executeQuery("SELECT NUserID FROM zq_tbl_USER_User").size();
    }

    static type_pTelegram message(int destination, int number) {
        return Telegram::generateMsgTelegram(2, destination, number, number, "test", MsgTypInfo, MsgIconNone,
                                             MsgSevDebug, -1);
    }

    // Telegrams the measurement database took in; its insert thread drains
    // the queue, so they are counted where they arrive.
    std::size_t measureIntake() { return log.matching("JV_DatabaseMeasure Telegram Received").size(); }

    vextest::LogCapture log;
    vextest::TempDir dir;
    std::string root;
    JSON::JSONObject document;
    ProbedDatabase db;
};

TEST_F(Facade, RoutesByDestinationBits) {
    start();
    const struct {
        int destination;
        bool toMeasure;
        bool toSystemLog;
    } cases[] = {
        {0x28, true, true}, {0x08, true, false}, {0x20, false, true}, {0x22, false, true},
        {0x02, false, false}, {0x01, false, false}, {0, false, false},
    };
    int number = 1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const std::size_t queued = measureIntake();
        const std::size_t stored = storedMessages().size();
        type_pTelegram t = message(c.destination, ++number);
        db.telegramReceived(nullptr, t);
        ASSERT_NE(t, nullptr);  // stays with the caller
        EXPECT_EQ(measureIntake(), queued + (c.toMeasure ? 1 : 0));
        const std::vector<int> now = storedMessages();
        EXPECT_EQ(now.size(), stored + (c.toSystemLog ? 1 : 0));
        if (c.toSystemLog) {
            EXPECT_EQ(now.back(), number);
        }
    }
}

TEST_F(Facade, ResetRequestResetsAllAndReachesNoDatabase) {
    const struct {
        const char* name;
        const char* value;  // of the SET of the reset path; nullptr: no such entry
        int destination;
        bool resets;
        bool fails;
    } cases[] = {
        {"1 for the system log", "1", 0x28, true, false},
        {"true for the clients only", "true", 0x02, true, false},
        {"1.0", "1.0", 0x08, true, false},
        {"0", "0", 0x28, false, false},
        {"2", "2", 0x20, false, false},
        {"no reset entry", nullptr, 0x28, false, false},
        {"a text", "\"1\"", 0x28, false, true},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.measurements.close();
        addStoredRun();
        addUser("user" + std::to_string(storedUsers()), "pw");
        type_pTelegram before = message(0x20, 1200);
        db.telegramReceived(nullptr, before);
        const std::vector<int> logged = storedMessages();
        const std::size_t queued = measureIntake();
        const std::size_t runs = storedRuns();
        const std::size_t accounts = storedUsers();

        type_pTelegram t = message(c.destination, 1201);
        if (c.value != nullptr) t->addInstructiontoTelegram(InstSet, kResetPath, c.value, 0);
        if (c.fails) {
            try {
                db.telegramReceived(nullptr, t);
                ADD_FAILURE() << "no error";
            } catch (const ExceptionLog& e) {
                EXPECT_STREQ(e.what(), "JV_Database::telegramReceived() failed");
            }
        } else {
            db.telegramReceived(nullptr, t);
        }

        if (c.resets) {
            EXPECT_EQ(storedMessages(), std::vector<int>{955});
            EXPECT_EQ(storedRuns(), 0u);
            EXPECT_EQ(storedUsers(), 0u);
            EXPECT_TRUE(db.users.isOpen());
            EXPECT_EQ(measureIntake(), queued);
            EXPECT_TRUE(db.measurements.isOpen());  // stays open after a reset
            EXPECT_TRUE(db.systemLog.isOpen());
            continue;
        }
        EXPECT_EQ(storedRuns(), runs);
        EXPECT_EQ(storedUsers(), accounts);
        std::vector<int> expected = logged;
        const bool routed = !c.fails;
        if (routed && (c.destination & 0x20) != 0) expected.push_back(1201);
        EXPECT_EQ(storedMessages(), expected);
        EXPECT_EQ(measureIntake(), queued + (routed && (c.destination & 0x08) != 0 ? 1 : 0));
    }
}

TEST_F(Facade, OpenLeavesTheMeasurementsClosedAndReOpenOpensAll) {
    start();
    EXPECT_TRUE(fs::exists(measureFile()));  // prepared and checked once
    EXPECT_TRUE(db.systemLog.isOpen());
    EXPECT_TRUE(db.users.isOpen());
    EXPECT_FALSE(db.measurements.isOpen());
    EXPECT_FALSE(db.isOpen());
    db.reOpen();
    EXPECT_TRUE(db.isOpen());
    EXPECT_FALSE(db.checkStatus());
    db.close();
    EXPECT_FALSE(db.systemLog.isOpen());
    EXPECT_FALSE(db.users.isOpen());
    EXPECT_FALSE(db.measurements.isOpen());
    EXPECT_FALSE(db.checkStatus());
    db.close();  // again: nothing raised
}

TEST_F(Facade, OpenStopsAtTheFailingMemberAndItsMessagesReachTheFacade) {
    const struct {
        const char* name;
        const char* failing;  // member whose master copy is missing
        bool usersOpen;
        std::vector<int> raised;  // the measurements try both passes, then 999
    } cases[] = {{"users", "users", false, {1010}}, {"measurements", "measurements", true, {1010, 1010, 999}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbedDatabase facade;
        JSON::JSONObject settings = document;
        Json::Value& dtbs = settings.getRootValue()["INI"]["DTBS"];
        if (std::string(c.failing) == "users") dtbs["VEXORA"]["MASTER"] = root + "/missing.db";
        if (std::string(c.failing) == "measurements") dtbs["MEM"]["MASTER"]["FILE"] = "missing.db";
        fs::remove_all(root + "/work");
        facade.setMasterJSON(&settings);
        std::vector<int> raised;
        facade.sigTelegram.connect([&](type_pTelegram& t) {
            const Json::Value& inst = t->getRootValue()["INST"];
            if (inst.isMember("MSG")) raised.push_back(inst["MSG"]["VAL"][0]["NR"].asInt());  // not the lists
        });
        try {
            facade.open();
            ADD_FAILURE() << "no error";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_Database::open() failed");
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_TRUE(facade.systemLog.isOpen());  // opened before, stays open
        EXPECT_EQ(facade.users.isOpen(), c.usersOpen);
        EXPECT_FALSE(facade.measurements.isOpen());
        EXPECT_FALSE(fs::exists(measureFile()));
    }
}

TEST_F(Facade, LoginAndLogoutGoThroughTheUserDatabase) {
    start();
    addUser("admin", "secret");
    std::string token;
    int level = -1;
    std::string answer;
    type_pClientRequestResponse login =
        vextest::FakeRequest("POST", "/login", "", R"({"USER":"Admin","PASS":"secret"})").take();
    ASSERT_TRUE(db.login(login, token, level, answer));
    EXPECT_TRUE(db.checkToken(token));

    type_pClientRequestResponse logout = vextest::FakeRequest("POST", "/logout", "TOKN=" + token).take();
    db.logout(logout);
    EXPECT_TRUE(logout->isFinished());
    EXPECT_FALSE(db.checkToken(token));

    type_pClientRequestResponse bad = vextest::FakeRequest("POST", "/logout", "TOKN=12x").take();
    try {
        db.logout(bad);
        ADD_FAILURE() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_Database::logout() failed");
    }
    EXPECT_FALSE(bad->isFinished());
}

// The export's reads reach the measurement database, which opens itself
// for them; their failures carry the facade's text around the member's.
TEST_F(Facade, RowReadsAreForwarded) {
    start();
    SQLInt run = 0;
    {
        SQLite file(measureFile());
        file.openConnection();
        file.executeStm("INSERT INTO zq_tbl_MEASURE_Collection (SDescription, DTStart, DTEnd) VALUES ('run', 1, 2)");
        run = file.lastInsertRowId();
        file.executeStm("INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (0, 2, " +
                        std::to_string(run) + ")");
        const std::string table = "zq_tbl_MEASURE_Value_" + std::to_string(file.lastInsertRowId());
        file.executeStm("CREATE TABLE " + table + " (SValue TEXT)");
        for (const char* text : {"a", "b", "c"})
            file.executeStm("INSERT INTO " + table + " (SValue) VALUES ('" + std::string(text) + "')");
    }
    ASSERT_FALSE(db.measurements.isOpen());
    EXPECT_EQ(db.getMeasureRowCount(run), 3);
    const long long first = db.getMeasureRowStartPosition(run);
    std::vector<std::string> rows;
    db.getMeasureTelegrams(run, first + 1, rows, 5);
    EXPECT_EQ(rows, (std::vector<std::string>{"b", "c"}));

    const struct {
        const char* text;
        const char* cause;
        std::function<void()> read;
    } failing[] = {
        {"JV_Database::getMeasureRowCount() failed", "JV_DatabaseMeasure::getMeasureRowCount() failed",
         [&] { db.getMeasureRowCount(run + 1); }},
        {"JV_Database::getMeasureRowStartPosition() failed", "JV_DatabaseMeasure::getMeasureRowStartPosition() failed",
         [&] { db.getMeasureRowStartPosition(run + 1); }},
        {"JV_Database::getMeasureTelegrams() failed", "JV_DatabaseMeasure::getMeasureTelegrams() failed",
         [&] { db.getMeasureTelegrams(run + 1, first, rows, 5); }},
    };
    for (const auto& f : failing) {
        try {
            f.read();
            ADD_FAILURE() << f.text << ": no failure";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), f.text);
            EXPECT_EQ(e.cause(), f.cause);
        }
    }
}

TEST_F(Facade, SetMasterJSONStopsAtTheFailingMember) {
    document.getRootValue()["INI"]["DTBS"]["SYSTEMLOG"]["TEMP"] = "";
    try {
        db.setMasterJSON(&document);
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_Database::setMasterJSON() failed");
    }
    EXPECT_THROW(db.measurements.open(), ExceptionLog);  // never configured
    EXPECT_FALSE(fs::exists(measureFile()));
}

TEST(FacadeSettings, DefaultMasterConfiguresEveryDatabase) {
    Json::Value root = vextest::defaultMaster();
    JSON::JSONObject document(root);
    JV_Database db;
    EXPECT_NO_THROW(db.setMasterJSON(&document));
}

}  // namespace
