// The system-log database over a real SQLite file made from the build's
// master copy. Every telegram it raises is applied to a document as the
// dispatcher applies it, so the published list "$.MSG.MTAB" can be held
// against the table.

#include "JV_DatabaseSystemLog.h"

#include "ExceptionLog.h"
#include "FakeClock.h"
#include "JsonModifier.h"
#include "JsonText.h"
#include "LogCapture.h"
#include "Logger.h"
#include "SampleData.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::JV_DatabaseSystemLog;
namespace fs = boost::filesystem;

namespace {

constexpr std::uint64_t kNow = 1700000000000;
constexpr std::uint64_t kDay = 86400000;

// A message telegram (first word 2, destination 0x22) with one entry per number.
type_pTelegram messages(const std::vector<int>& numbers) {
    type_pTelegram t = Telegram::generateMsgTelegram(2, 0x22, numbers.at(0), numbers.at(0), "m", MsgTypInfo,
                                                     MsgIconNone, MsgSevInfo, -1);
    Json::Value& list = t->getRootValue()["INST"]["MSG"]["VAL"];
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        Json::Value entry = list[0];
        entry["NR"] = entry["NR2"] = numbers[i];
        list.append(entry);
    }
    return t;
}

// A message telegram whose entries are given as JSON text.
type_pTelegram entries(const std::string& list) {
    auto t = std::make_unique<Telegram>();
    t->sdwFirstWord = 2;
    t->sdwDestination = 0x22;
    Json::Value value;
    if (!JSON::parse(list, value)) throw std::invalid_argument(list);
    t->getRootValue()["INST"]["MSG"]["VAL"] = value;
    return t;
}

Json::Value message(int number, const std::string& more = "") {
    Json::Value entry;
    JSON::parse(R"({"NR":)" + std::to_string(number) + R"(,"NR2":)" + std::to_string(number) +
                    R"(,"SEV":2,"TXT":"m")" + more + "}",
                entry);
    return entry;
}

struct Raised {
    int first, destination;
    Json::Value body;
};

class SystemLog : public ::testing::Test {
protected:
    SystemLog() : clock(std::make_shared<vextest::FakeClock>(kNow)) {
        setDefaultClock(clock);
        log = std::make_unique<JV_DatabaseSystemLog>();
        setDefaultClock(nullptr);
        Json::Value& r = master.getRootValue();
        r["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = 0;
        Json::Value& s = r["INI"]["DTBS"]["SYSTEMLOG"];
        s["DATABASE"] = dir.file("db/systemlog.db");
        s["MASTER"] = std::string(VEX_MASTER_DB_DIR) + "/systemlog.db";
        s["TEMP"] = dir.file("db/systemlog.clone.db");
        s["MAXLOGSIZE"] = 1000;
        s["MAXLOGDURATION"] = 30;
        log->sigTelegram.connect([this](type_pTelegram& t) { apply(*t); });
    }
    ~SystemLog() override { log.reset(); }

    void apply(const Telegram& t) {
        std::lock_guard<std::mutex> lock(mtx);
        raised.push_back({t.sdwFirstWord, t.sdwDestination, t.getRootValue()});
        const auto begin = std::chrono::steady_clock::now();
        JSON::JsonModifier::apply(document, t, nullptr);
        applying += std::chrono::steady_clock::now() - begin;
    }

    void configure(int maxSize, int days = 30, int cycle = 0) {
        Json::Value& r = master.getRootValue();
        r["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = cycle;
        r["INI"]["DTBS"]["SYSTEMLOG"]["MAXLOGSIZE"] = maxSize;
        r["INI"]["DTBS"]["SYSTEMLOG"]["MAXLOGDURATION"] = days;
        log->setMasterJSON(&master);
    }
    void start(int maxSize = 1000, int days = 30, int cycle = 0) {
        configure(maxSize, days, cycle);
        log->open();
    }
    void send(type_pTelegram t) { log->telegramReceived(nullptr, t); }

    std::unique_ptr<SQLite> file() {
        auto f = std::make_unique<SQLite>(dir.file("db/systemlog.db"));
        f->openConnection();
        return f;
    }
    // The stored entries in ROWID order.
    Json::Value rows() {
        const ResultSet r = file()->executeQuery("SELECT SValue FROM zq_tbl_SYSLOG_LOG ORDER BY ROWID");
        Json::Value out(Json::arrayValue);
        for (std::size_t i = 0; i < r.size(); ++i) {
            Json::Value entry;
            EXPECT_TRUE(JSON::parse(r.getText(i, "SValue"), entry));
            out.append(entry);
        }
        return out;
    }
    std::vector<int> storedNumbers() {
        std::vector<int> out;
        for (const Json::Value& e : rows()) out.push_back(e["NR"].asInt());
        return out;
    }
    Json::Value listed() {
        std::lock_guard<std::mutex> lock(mtx);
        const Json::Value& list = document["MSG"]["MTAB"];
        return list.isNull() ? Json::Value(Json::arrayValue) : list;
    }
    // The published list equals the table, entry for row.
    ::testing::AssertionResult inStep() {
        const Json::Value list = listed();
        const Json::Value table = rows();
        if (list == table) return ::testing::AssertionSuccess();
        Json::ArrayIndex i = 0;
        while (i < list.size() && i < table.size() && list[i] == table[i]) ++i;
        return ::testing::AssertionFailure()
               << "list of " << list.size() << ", table of " << table.size() << ", first difference at " << i
               << ": " << JSON::toText(list[i]) << " / " << JSON::toText(table[i]);
    }
    std::vector<Raised> taken() {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<Raised> out;
        out.swap(raised);
        return out;
    }
    static std::vector<std::string> instructions(const Json::Value& body) {
        std::vector<std::string> out;
        Json::ArrayIndex n = std::max(body["INST"]["SET"]["VAL"].size(), body["INST"]["DEL"]["VAL"].size());
        for (Json::ArrayIndex i = 0; i < n; ++i) {
            const Json::Value& set = body["INST"]["SET"]["VAL"][i];
            const Json::Value& del = body["INST"]["DEL"]["VAL"][i];
            if (!set.isNull()) out.push_back("SET " + set["DEST"]["PATH"].asString());
            if (!del.isNull()) out.push_back("DEL " + del["DEST"]["PATH"].asString());
        }
        return out;
    }

    std::shared_ptr<vextest::FakeClock> clock;
    vextest::TempDir dir;
    JSON::JSONObject master;
    std::unique_ptr<JV_DatabaseSystemLog> log;
    std::mutex mtx;
    Json::Value document;
    std::vector<Raised> raised;
    std::chrono::duration<double> applying{0};  // spent by the receiver
};

TEST_F(SystemLog, SettingsAreReadAndBadLimitsRefused) {
    configure(1000, 30);
    EXPECT_EQ(log->maxLogSize(), 1000);
    EXPECT_DOUBLE_EQ(log->maxLogDuration(), 2592000000.0);

    const char* const kSize = "Initial MaxLogSize Info not available";
    const char* const kDuration = "Initial MaxDuration Info not available";
    const struct {
        const char* key;
        Json::Value value;
        const char* cause;
    } cases[] = {
        {"MAXLOGSIZE", Json::Value(), kSize},  {"MAXLOGSIZE", 0, kSize},       {"MAXLOGSIZE", -5, kSize},
        {"MAXLOGSIZE", "100", kSize},          {"MAXLOGSIZE", 1.5, kSize},     {"MAXLOGSIZE", 1e12, kSize},
        {"MAXLOGDURATION", Json::Value(), kDuration}, {"MAXLOGDURATION", 0, kDuration},
        {"MAXLOGDURATION", -1, kDuration},     {"MAXLOGDURATION", "30", kDuration},
        {"TEMP", "", "Temp Databasefile Info not available"},
        {"MASTER", 7, "Initial Databasefile Info not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + JSON::toText(c.value));
        JSON::JSONObject changed = master;
        changed.getRootValue()["INI"]["DTBS"]["SYSTEMLOG"][c.key] = c.value;
        JV_DatabaseSystemLog other;
        try {
            other.setMasterJSON(&changed);
            ADD_FAILURE() << "taken";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseSystemLog::setMasterJSON() failed");
            EXPECT_EQ(e.cause(), c.cause);
        }
    }
    JSON::JSONObject without = master;
    without.getRootValue()["INI"]["DTBS"].removeMember("SYSTEMLOG");
    JV_DatabaseSystemLog other;
    try {
        other.setMasterJSON(&without);
        ADD_FAILURE() << "taken";
    } catch (const ExceptionLog& e) {
        EXPECT_EQ(e.cause(), "Initial Files Info not available");
    }
}

TEST_F(SystemLog, StoresEachEntryAndListsItInOneTelegram) {
    start();
    taken();
    type_pTelegram t = messages({955, 956});
    log->telegramReceived(nullptr, t);
    ASSERT_NE(t, nullptr);  // stays with the caller

    const ResultSet r = file()->executeQuery(
        "SELECT DTCreationDateTime, NMID, NMUID, NSeverity, SValue FROM zq_tbl_SYSLOG_LOG ORDER BY ROWID");
    ASSERT_EQ(r.size(), 2u);
    Json::Value first = t->getRootValue()["INST"]["MSG"]["VAL"][0];
    first["DU"] = Json::UInt64(kNow);  // stamped on arrival
    EXPECT_DOUBLE_EQ(r.getReal(0, "DTCreationDateTime"), static_cast<double>(kNow));
    EXPECT_EQ(r.getInt(0, "NMID"), 955);
    EXPECT_EQ(r.getInt(0, "NMUID"), 955);
    EXPECT_EQ(r.getInt(0, "NSeverity"), MsgSevInfo);
    EXPECT_EQ(r.getText(0, "SValue"), JSON::toText(first, JSON::TextMode::FastWriter));
    EXPECT_EQ(r.getInt(1, "NMID"), 956);

    const std::vector<Raised> sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 4);
    EXPECT_EQ(sent[0].destination, 3);
    EXPECT_EQ(instructions(sent[0].body), (std::vector<std::string>{"SET $.MSG.MTAB[]", "SET $.MSG.MTAB[]"}));
    EXPECT_TRUE(inStep());
    EXPECT_EQ(JSON::toText(listed()[0]), JSON::toText(first));
}

TEST_F(SystemLog, AnEntryKeepsItsOwnTime) {
    start();
    send(entries("[" + JSON::toText(message(1, R"(,"DU":1234.5)")) + "]"));
    const ResultSet r = file()->executeQuery("SELECT DTCreationDateTime FROM zq_tbl_SYSLOG_LOG");
    EXPECT_DOUBLE_EQ(r.getReal(0, "DTCreationDateTime"), 1234.5);
}

TEST_F(SystemLog, TelegramsWithoutEntriesStoreAndSendNothing) {
    start();
    taken();
    for (const char* body : {R"({"INST":{"MSG":{"VAL":[]}}})", R"({"INST":{"SET":{"VAL":[]}}})",
                             R"({"INST":{"MSG":{"VAL":{"NR":1}}}})", R"({"INST":{"MSG":7}})"}) {
        SCOPED_TRACE(body);
        auto t = std::make_unique<Telegram>();
        std::string text = body;
        t->setRepresentation(text);
        log->telegramReceived(nullptr, t);
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(taken().empty());
}

// Entries that cannot be stored were listed all the same.
TEST_F(SystemLog, AnEntryThatIsNotStoredIsNotListed) {
    start();
    send(entries("[" + JSON::toText(message(1)) + R"(, null, 5, "text", [1],)" +
                 JSON::toText(message(2, R"(,"DU":"yesterday")")) + "," +
                 JSON::toText(message(3, R"(,"SEV":"high")")) + R"(, {"NR":4,"SEV":1},)" +
                 JSON::toText(message(5, R"(,"NR2":1e30)")) + "," + JSON::toText(message(6)) + "]"));
    EXPECT_EQ(storedNumbers(), (std::vector<int>{1, 6}));
    EXPECT_TRUE(inStep());
}

// The third entry breaks a trigger of the file: the first two are stored,
// so they are listed, and the error leaves.
TEST_F(SystemLog, AWriteThatFailsListsWhatWasStoredBeforeIt) {
    start();
    file()->executeStm(
        "CREATE TRIGGER refuse BEFORE INSERT ON zq_tbl_SYSLOG_LOG WHEN NEW.NMID = 666 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    taken();
    try {
        send(messages({1, 2, 666, 3}));
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseSystemLog::telegramReceived() failed");
    }
    EXPECT_EQ(storedNumbers(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(inStep());
    EXPECT_EQ(taken().size(), 1u);
}

TEST_F(SystemLog, OpenPublishesTheWholeListInRowOrder) {
    start();
    const auto at = [](std::uint64_t ms) { return R"(,"DU":)" + std::to_string(kNow - ms); };
    send(entries("[" + JSON::toText(message(1, at(1000))) + "," + JSON::toText(message(2, at(3000))) + "," +
                 JSON::toText(message(3, at(2000))) + "]"));
    log->close();
    document = Json::Value();
    document["MSG"]["MTAB"].append("left over");
    taken();
    log->open();
    const std::vector<Raised> sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 2);
    EXPECT_EQ(sent[0].destination, 3);
    EXPECT_EQ(instructions(sent[0].body),
              (std::vector<std::string>{"DEL $.MSG.MTAB[]", "SET $.MSG.MTAB[]", "SET $.MSG.MTAB[]",
                                        "SET $.MSG.MTAB[]"}));
    EXPECT_EQ(storedNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(inStep());
}

TEST_F(SystemLog, OpeningAnEmptyDatabaseOnlyEmptiesTheList) {
    document["MSG"]["MTAB"].append("left over");
    start();
    const std::vector<Raised> sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(instructions(sent[0].body), (std::vector<std::string>{"DEL $.MSG.MTAB[]"}));
    EXPECT_EQ(listed(), Json::Value(Json::arrayValue));
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

TEST_F(SystemLog, PurgeByCountDeletesTheOldestRows) {
    start(1000);
    send(messages(range(1, 1005)));
    taken();
    log->checkStatus();
    EXPECT_EQ(storedNumbers(), range(6, 1005));
    const std::vector<Raised> sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 2);
    EXPECT_EQ(sent[0].destination, 3);
    EXPECT_EQ(instructions(sent[0].body), std::vector<std::string>(5, "DEL $.MSG.MTAB[0]"));
    EXPECT_TRUE(inStep());

    log->checkStatus();  // nothing more to purge
    EXPECT_TRUE(taken().empty());

    // 2000 deletes of the first of 3000 entries: the whole list instead.
    send(messages(range(2001, 4000)));
    taken();
    log->checkStatus();
    EXPECT_EQ(storedNumbers(), range(3001, 4000));
    const std::vector<Raised> whole = taken();
    ASSERT_EQ(whole.size(), 1u);
    const std::vector<std::string> list = instructions(whole[0].body);
    ASSERT_EQ(list.size(), 1001u);
    EXPECT_EQ(list[0], "DEL $.MSG.MTAB[]");
    EXPECT_TRUE(inStep());
}

// Rows 1-12 are stamped 31 days before rows 13-15; the age decides how many
// go, and the lowest ROWIDs go.
TEST_F(SystemLog, PurgeByAgeUsesTheClock) {
    const struct {
        int maxSize;
        std::uint64_t later;  // ms after the first rows
        std::vector<int> kept;
    } cases[] = {
        {1000, 29 * kDay, range(1, 15)},   // none older than 30 days
        {1000, 31 * kDay, range(13, 15)},  // 12 older
        {12, 31 * kDay, range(13, 15)},    // 12 older, 3 too many: 12 go
        {2, 31 * kDay, range(14, 15)},     // 13 too many: 13 go
        {1000, 62 * kDay, {}},             // all older
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxSize);
        fs::remove(dir.file("db/systemlog.db"));
        clock->set(kNow);
        start(c.maxSize, 30, 1);  // the purge at open finds nothing
        send(messages(range(1, 12)));
        clock->advance(31 * kDay);
        send(messages(range(13, 15)));
        clock->set(kNow + c.later);
        log->checkStatus();  // counts
        log->checkStatus();  // purges
        EXPECT_EQ(storedNumbers(), c.kept);
        EXPECT_TRUE(inStep());
        log->close();
    }
}

// A purge of n rows through ROWID < MIN(ROWID) + n takes fewer than n
// across a gap, while n entries leave the list.
TEST_F(SystemLog, PurgeRemovesFromTheListExactlyTheRowsItDeleted) {
    start();
    send(messages(range(1, 10)));
    log->close();
    file()->executeStm("DELETE FROM zq_tbl_SYSLOG_LOG WHERE NMID IN (2, 3, 4)");
    start(5);  // the list of 7 is published, then 2 rows go
    EXPECT_EQ(storedNumbers(), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_TRUE(inStep());
}

TEST_F(SystemLog, APurgeThatFailsDeletesAndUnlistsNothing) {
    start(2);
    send(messages({1, 2, 3, 4}));
    file()->executeStm(
        "CREATE TRIGGER keep BEFORE DELETE ON zq_tbl_SYSLOG_LOG BEGIN SELECT RAISE(ABORT, 'kept'); END");
    taken();
    try {
        log->checkStatus();
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseSystemLog::checkStatus() failed");
    }
    EXPECT_EQ(storedNumbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(inStep());
}

TEST_F(SystemLog, PurgeRunsFirstThenOnEveryCyclePlusOneCall) {
    start(1, 30, 10);  // the purge at open
    std::vector<int> purgedOn;
    for (int call = 1; call <= 23; ++call) {
        send(messages({call, call}));
        taken();
        log->checkStatus();
        if (!taken().empty()) purgedOn.push_back(call);
    }
    EXPECT_EQ(purgedOn, (std::vector<int>{11, 22}));
    configure(1, 30, 10);  // configuration brings the purge forward
    log->checkStatus();
    EXPECT_EQ(taken().size(), 1u);
    EXPECT_TRUE(inStep());
}

TEST_F(SystemLog, AClosedDatabaseStoresNothingAndPurgesOnReopen) {
    configure(2);
    vextest::LogCapture capture;
    try {
        send(messages({1}));
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseSystemLog::telegramReceived() failed");
    }
    EXPECT_TRUE(capture.contains("(THIS IS NO ERROR) isConnectionOpen not open (insert zq_tbl_syslog_log)"));
    try {
        log->sendAllSystemLogs();
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseSystemLog::sendAllSystemLogs() failed");
    }
    EXPECT_TRUE(capture.contains("(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_syslog_log 4)"));
    EXPECT_FALSE(log->checkStatus());
    EXPECT_TRUE(taken().empty());

    log->open();
    send(messages({1, 2, 3}));
    log->close();
    EXPECT_FALSE(log->checkStatus());
    taken();
    log->open();  // lists three, then purges one
    EXPECT_EQ(storedNumbers(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(inStep());
}

TEST_F(SystemLog, AFileThatCannotBeMadeFailsOpen) {
    vextest::writeFile(dir.file("db"), "a file where the folder belongs");
    configure(10);
    try {
        log->open();
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseSystemLog::open() failed");
    }
    EXPECT_FALSE(log->isOpen());
    EXPECT_THROW(send(messages({1})), ExceptionLog);
    EXPECT_EQ(listed(), Json::Value(Json::arrayValue));
}

// One telegram per message; the watchdog's purge comes after every 2500.
// Storing costs one file sync per message; what the receivers of the
// telegrams do (here the document, on the box also every client) must stay
// small beside it.
TEST_F(SystemLog, TheListStaysInStepThroughABurstOf10000Messages) {
    start(1000, 30, 0);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 1; i <= 10000; ++i) {
        send(messages({i}));
        if (i % 2500 == 0) log->checkStatus();
    }
    log->checkStatus();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(storedNumbers(), range(9001, 10000));
    EXPECT_TRUE(inStep());
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("applying", std::to_string(applying.count()));
    EXPECT_LT(applying.count(), 3.0);
}

// Two senders and the watchdog's purge at once.
TEST_F(SystemLog, ConcurrentSendersAndPurgesKeepTheListInStep) {
    start(50, 30, 0);
    std::atomic<bool> stop{false};
    std::thread purger([&] {
        while (!stop) log->checkStatus();
    });
    auto sender = [&](int from) {
        for (int i = from; i < from + 500; ++i) send(messages({i, i + 100000}));
    };
    std::thread a(sender, 1), b(sender, 1001);
    a.join();
    b.join();
    stop = true;
    purger.join();
    log->checkStatus();
    EXPECT_EQ(rows().size(), 50u);
    EXPECT_TRUE(inStep());
}

// ---- SampleData::ShowJsonTree

std::string shown(const std::string& json, bool whole, vextest::LogCapture& capture) {
    Json::Value value;
    EXPECT_TRUE(JSON::parse(json, value)) << json;
    capture.mark();
    SampleData::ShowJsonTree(value, whole, "Title");
    std::string out;
    for (const std::string& line : capture.lines()) out += line + "\n";
    return out;
}

TEST(SampleDataShowJsonTree, WritesTheTreeAsTheLogShowsIt) {
    vextest::LogCapture capture;
    const struct {
        const char* json;
        bool whole;
        const char* log;
    } cases[] = {
        {R"({"B":1,"A":"x"})", true, "Title\n{\n\t\"A\" : \"x\",\n\t\"B\" : 1\n}\n\n"},
        {R"({"A":1,"B":null,"C":"x"})", false, "Title\nC: \"x\"A: 1\n\n"},
        {R"({"A":1,"O":{"X":2}})", false, "Title\nX: 2\nA: 1\n\n"},
        {R"([{"A":1},[]])", false, "Title\nArray Element[0] = ..\nA: 1\nArray Element[1] = ..\n\n\n\n"},
        {"7", false, "Title\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(shown(c.json, c.whole, capture), c.log);
    }
}

TEST(SampleDataShowJsonTree, SecretsAreNotShown) {
    vextest::LogCapture capture;
    for (bool whole : {true, false}) {
        const std::string out = shown(R"({"USER":"u","PW":"secret","L":[{"PASS":"secret"}]})", whole, capture);
        EXPECT_EQ(out.find("secret"), std::string::npos) << out;
        EXPECT_NE(out.find("\"u\""), std::string::npos) << out;
    }
}

TEST(SampleDataShowJsonTree, NothingWhenTheLogTakesNoDebugLines) {
    vextest::LogCapture capture;
    Logger::Instance().setLevel(2);
    EXPECT_EQ(shown(R"({"A":1})", true, capture), "");
}

}  // namespace
