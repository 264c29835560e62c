// The dispatcher over the real database facade on temporary SQLite files,
// with fake device connections: set-up, routing by destination word,
// start and stop, and the watchdog's passes through its seams.

#include "Dispatcher.h"

#include "ClientList.h"
#include "ConnectionList.h"
#include "ExceptionLog.h"
#include "JV_Database.h"
#include "JsonText.h"
#include "DatabaseSettings.h"
#include "LogCapture.h"
#include "PasswordHash.h"
#include "Singleton.h"
#include "TempDir.h"
#include "USBStatus.h"
#include "database/SQLite.h"

#include "FakeRequest.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using namespace TALVERON::HighLevelCommunication;
namespace fs = boost::filesystem;

namespace {

const char* const kHitsPath = "$.TEST.HITS[]";

class ProbeDispatcher : public Dispatcher {
public:
    using Dispatcher::vWatchdogPass;
};

// A watchdog thread that ends as soon as it has begun.
class DeadWatchdogDispatcher : public Dispatcher {
protected:
    void watchDogThread() override {}
};

// A device connection without a device: records what it is asked to do.
class FakeConnection : public Connection {
public:
    explicit FakeConnection(bool failOpen = false) : bFailOpen(failOpen) { vStartThread(); }
    ~FakeConnection() override { vStopThread(); }

    void open() override {
        ++opens;
        if (bFailOpen) throw std::runtime_error("no device");
        bOpened = true;
    }
    void close() override { bOpened = false; }
    bool isOpen() override {
        if (onIsOpen) onIsOpen();
        return bOpened;
    }
    void reOpen() override {
        close();
        open();
    }
    void send(type_pTelegram& telegram) override {
        std::lock_guard<std::mutex> lock(mtxSent);
        sent.push_back(*telegram);
        telegram.reset();
    }
    std::vector<Telegram> sentTelegrams() {
        std::lock_guard<std::mutex> lock(mtxSent);
        return sent;
    }

    std::atomic<int> opens{0};
    std::function<void()> onIsOpen;  // set before a thread may ask

private:
    const bool bFailOpen;
    std::mutex mtxSent;
    std::vector<Telegram> sent;
};

// A numbered message that also appends its number to "$.TEST.HITS" of the
// document it is applied to.
type_pTelegram marked(int destination, int number) {
    type_pTelegram t = Telegram::generateMsgTelegram(2, destination, number, number, "test", MsgTypInfo, MsgIconNone,
                                                     MsgSevDebug, -1);
    t->addInstructiontoTelegram(InstSet, kHitsPath, std::to_string(number), 0);
    return t;
}

int hits(const JSON::JSONObject& document, int number) {
    std::lock_guard<std::mutex> lock(document.getMutex());
    int n = 0;
    for (const Json::Value& v : document.getRootValue()["TEST"]["HITS"]) n += v.asInt() == number ? 1 : 0;
    return n;
}

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A master JSON whose databases live below a temporary folder (master copies
// straight from the build) and whose log settings write to the capture.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() : root(fs::canonical(dir.path()).string()) {
        USBStatus::vSetMountRoot(root);
        fs::create_directories(root + "/proc");
        vextest::writeFile(root + "/proc/mounts", "");
        Json::Value& r = document.getRootValue();
        setDatabases(r);
        r["INI"]["CONFIG"]["MAXMEM"] = 262144;
        r["INI"]["CONFIG"]["LOGFILE"] = log.settings();
        r["INI"]["CONFIG"]["SELFTEST_URL"] = "http://127.0.0.1:9/webservice";
        r["USMG"]["USLI"] = Json::Value(Json::arrayValue);
        r["SERV"]["STAT"]["RDY"]["VAL"] = true;
        r["TEST"]["HITS"] = Json::Value(Json::arrayValue);
        dispatcher = std::make_unique<ProbeDispatcher>();
    }
    ~DispatcherTest() override {
        dispatcher.reset();
        USBStatus::vSetMountRoot("");
    }

    void setDatabases(Json::Value& r) {
        vextest::setDatabaseSettings(r, root, VEX_MASTER_DB_DIR);
        Json::Value& users = r["INI"]["DTBS"]["VEXORA"];
        users["PBKDF2ITERATIONS"] = 100000;
    }
    std::string usersFile() const { return root + "/work/vexora.db"; }

    // Set up as the host does, with one connection; not started.
    void setUp() {
        dispatcher->setMasterJSON(document);
        auto made = std::make_unique<FakeConnection>();
        connection = made.get();
        dispatcher->addConnection(std::move(made));
    }

    // Message numbers stored in the system log, oldest first.
    std::vector<int> storedMessages() {
        SQLite file(root + "/work/systemlog.db");
        file.openConnection();
        const ResultSet r = file.executeQuery("SELECT NMID FROM zq_tbl_SYSLOG_LOG ORDER BY NLogID");
        std::vector<int> numbers;
        for (std::size_t i = 0; i < r.size(); ++i) numbers.push_back(static_cast<int>(r.getInt(i, "NMID")));
        return numbers;
    }
    bool stored(int number) {
        for (int n : storedMessages()) {
            if (n == number) return true;
        }
        return false;
    }
    std::size_t facadeReceived() { return log.matching("JV_Database Telegram Received").size(); }

    // A request through the dispatcher as the host hands it over; the text
    // answered once it is finished.
    std::string request(const std::string& method, const std::string& path, const std::string& query,
                        const std::string& body) {
        vextest::FakeRequest fake(method, path, query, body);
        type_pClientRequestResponse r = fake.take();
        dispatcher->requestReceived(r, connection);
        EXPECT_TRUE(waitFor([&fake] { return fake.finished(); })) << method << " " << path;
        return fake.body();
    }

    // An administrator logged in through the dispatcher; the token.
    std::string logIn() {
        SQLite file(usersFile());
        file.openConnection();
        InsertStatement ins;
        ins.setTable("zq_tbl_USER_User");
        ins.addColumn("SUser", std::string("admin"));
        ins.addColumn("SPassword", PasswordHash().hash("secret"));
        ins.addColumn("SHint", std::string());
        ins.addColumn("NRefGroupID", SQLInt{1});
        ins.addColumn("DTLastLogin", -1.0);
        file.insertStm(ins);
        Json::Value answer;
        EXPECT_TRUE(JSON::parse(request("POST", "/login", "", R"({"USER":"admin","PASS":"secret"})"), answer));
        return answer["CLNT"]["TOKN"].isUInt64() ? std::to_string(answer["CLNT"]["TOKN"].asUInt64()) : "";
    }

    // Message numbers in the logged-in client's next GET /data batch.
    std::vector<int> collected(const std::string& token) {
        Json::Value batch;
        EXPECT_TRUE(JSON::parse(request("GET", "/data", "TOKN=" + token, ""), batch));
        std::vector<int> numbers;
        for (const Json::Value& t : batch["ReqContent"]) {
            for (const Json::Value& m : t["INST"]["MSG"]["VAL"]) numbers.push_back(m["NR"].asInt());
        }
        return numbers;
    }
    static bool contains(const std::vector<int>& numbers, int number) {
        return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    }

    vextest::LogCapture log;
    vextest::TempDir dir;
    std::string root;
    JSON::JSONObject document;
    std::unique_ptr<ProbeDispatcher> dispatcher;
    FakeConnection* connection = nullptr;
};

TEST_F(DispatcherTest, SetMasterJSONRefusesADocumentWithoutMemoryLimit) {
    const struct {
        const char* name;
        Json::Value maxMem;  // null: no member
    } cases[] = {{"missing", Json::Value()}, {"zero", 0}, {"negative", -1}, {"a text", "262144"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSON::JSONObject refused = document;
        Json::Value& config = refused.getRootValue()["INI"]["CONFIG"];
        if (c.maxMem.isNull()) {
            config.removeMember("MAXMEM");
        } else {
            config["MAXMEM"] = c.maxMem;
        }
        try {
            dispatcher->setMasterJSON(refused);
            ADD_FAILURE() << "no error";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "Dispatcher::setMasterJSON() failed");
            EXPECT_NE(e.cause().find("Initial MaxMem not available"), std::string::npos) << e.cause();
        }
    }
    JSON::JSONObject noConfig;
    noConfig.getRootValue()["INI"] = "none";
    EXPECT_THROW(dispatcher->setMasterJSON(noConfig), ExceptionLog);
    JSON::JSONObject facadeRefuses = document;
    facadeRefuses.getRootValue()["INI"]["DTBS"]["SYSTEMLOG"]["TEMP"] = "";
    try {
        dispatcher->setMasterJSON(facadeRefuses);
        ADD_FAILURE() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_NE(e.cause().find("JV_Database::setMasterJSON() failed"), std::string::npos) << e.cause();
    }
    EXPECT_NO_THROW(dispatcher->setMasterJSON(document));  // nothing was kept of the refused ones
    EXPECT_THROW(dispatcher->setMasterJSON(document), ExceptionLog);  // one document per dispatcher
}

// A device connection's telegram: databases on 0x08 or 0x20, clients on 0x02.
TEST_F(DispatcherTest, DeviceTelegramsRouteByDestination) {
    setUp();
    dispatcher->start();
    const std::string token = logIn();
    ASSERT_FALSE(token.empty());
    const struct {
        int destination;
        bool toFacade;
        bool toSystemLog;
        bool toClients;
    } cases[] = {
        {0x01, false, false, false}, {0x02, false, false, true}, {0x04, false, false, false},
        {0x08, true, false, false},  {0x10, false, false, false}, {0x20, true, true, false},
        {0x22, true, true, true},    {0x2B, true, true, true},
    };
    int number = 1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const std::size_t before = facadeReceived();
        type_pTelegram t = marked(c.destination, ++number);
        connection->sigTelegram(connection, t);
        ASSERT_NE(t, nullptr);  // stays with the caller
        EXPECT_EQ(facadeReceived(), before + (c.toFacade ? 1 : 0));
        EXPECT_EQ(stored(number), c.toSystemLog);
        EXPECT_EQ(hits(document, number), 0);  // the connection applies, not the dispatcher
    }
    const std::vector<int> delivered = collected(token);
    number = 1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(contains(delivered, ++number), c.toClients);
    }
}

// The services' telegrams: 0x20 to the system log instead of the document;
// 0x01 to the connections' documents, and not twice to the dispatcher's.
TEST_F(DispatcherTest, DatabaseTelegramsRouteByDestination) {
    setUp();
    JSON::JSONObject other;
    other.getRootValue()["TEST"]["HITS"] = Json::Value(Json::arrayValue);
    MasterJSON otherService(other, "");
    auto second = std::make_unique<FakeConnection>();
    second->setMasterJSON(&other, &otherService);
    ConnectionList* list = Singleton<ConnectionList>::getInstance();
    list->add(std::move(second));
    Singleton<ConnectionList>::releaseInstance();
    dispatcher->start();
    const std::string token = logIn();
    ASSERT_FALSE(token.empty());

    JV_Database* facade = Singleton<JV_Database>::getInstance();
    const struct {
        int destination;
        bool toSystemLog;
        int applied;       // to the dispatcher's document (which the first connection shares)
        int appliedOther;  // to the second connection's own document
        bool toClients;
    } cases[] = {
        {0x00, false, 1, 0, false}, {0x01, false, 1, 1, false}, {0x02, false, 1, 0, true},
        {0x03, false, 1, 1, true},  {0x08, false, 1, 0, false}, {0x20, true, 0, 0, false},
        {0x21, true, 1, 1, false},  {0x22, true, 0, 0, true},   {0x23, true, 1, 1, true},
    };
    int number = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        log.mark();
        type_pTelegram t = marked(c.destination, ++number);
        facade->sigTelegram(t);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(log.matching("Dispatcher Database Telegram Received").size(), 1u);
        EXPECT_EQ(stored(number), c.toSystemLog);
        EXPECT_EQ(hits(document, number), c.applied);
        EXPECT_EQ(hits(other, number), c.appliedOther);
    }
    const std::vector<int> delivered = collected(token);
    number = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(contains(delivered, ++number), c.toClients);
    }
    Singleton<JV_Database>::releaseInstance();
}

TEST_F(DispatcherTest, FacadeSignalsReachConnectionsAndLog) {
    setUp();
    JV_Database* facade = Singleton<JV_Database>::getInstance();
    type_pTelegram toDevice = std::make_unique<Telegram>();
    toDevice->addInstructiontoTelegram(InstSet, "$.SERV.FCT.STST.VAL", "1", 0);
    facade->sigComTelegram(toDevice);
    const std::vector<Telegram> sent = connection->sentTelegrams();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].getInstructionValue(InstSet, "$.SERV.FCT.STST.VAL"), Json::Value(1));

    std::runtime_error error("disk full");
    facade->sigException(error);
    EXPECT_TRUE(log.contains("Highlevel Communication, exception raised by Database. Error : disk full"));
    log.mark();
    facade->sigStatus(3);
    EXPECT_TRUE(log.lines().empty());
    Singleton<JV_Database>::releaseInstance();
}

TEST_F(DispatcherTest, AddConnectionWiresOpensAndKeepsAConnectionThatDidNotOpen) {
    setUp();
    EXPECT_EQ(connection->opens, 1);
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ(connection->getMasterJSON(), &document);

    auto failing = std::make_unique<FakeConnection>(true);
    FakeConnection* kept = failing.get();
    EXPECT_EQ(dispatcher->addConnection(std::move(failing)), kept);
    EXPECT_EQ(kept->opens, 1);
    EXPECT_TRUE(log.contains("Dispatcher::addConnection() failed"));
    ConnectionList* list = Singleton<ConnectionList>::getInstance();
    EXPECT_EQ(list->size(), 2u);
    Singleton<ConnectionList>::releaseInstance();

    std::runtime_error error("link lost");
    kept->sigException(kept, error);
    EXPECT_TRUE(log.contains("Highlevel Communication, exception raised by Connection. Error : link lost"));
    kept->sigStatus(kept, 1002);
    EXPECT_TRUE(log.contains("Highlevel Communication, status raised by Connection. Status : 1002"));
}

TEST_F(DispatcherTest, StartRoutesStartupMessagesToTheSystemLog) {
    setUp();
    dispatcher->addStartupMessage(1501, "first");
    dispatcher->addStartupMessage(1502, "second");
    dispatcher->start();
    // The measurement database's open and close at start come first.
    EXPECT_EQ(storedMessages(), (std::vector<int>{943, 997, 1501, 1502}));
    SQLite file(root + "/work/systemlog.db");
    file.openConnection();
    const ResultSet r = file.executeQuery("SELECT NSeverity FROM zq_tbl_SYSLOG_LOG");
    EXPECT_EQ(r.getInt(0, "NSeverity"), 1);
}

TEST_F(DispatcherTest, StartEndsAtAFacadeThatDoesNotOpen) {
    vextest::writeFile(root + "/plain", "a file where a folder belongs");
    document.getRootValue()["INI"]["DTBS"]["SYSTEMLOG"]["DATABASE"] = root + "/plain/systemlog.db";
    setUp();
    try {
        dispatcher->start();
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "Dispatcher::start() failed");
        EXPECT_NE(e.cause().find("JV_Database::open() failed"), std::string::npos) << e.cause();
    }
    USBStatus* usb = Singleton<USBStatus>::getInstance();
    EXPECT_FALSE(usb->isOpen());
    Singleton<USBStatus>::releaseInstance();
    EXPECT_FALSE(log.contains("Dispatcher watchdog starts"));
}

TEST_F(DispatcherTest, StartFailsWhenTheWatchdogHasEndedAndClosesAgain) {
    dispatcher.reset();  // an unconfigured dispatcher would refuse the databases' telegrams
    DeadWatchdogDispatcher dead;
    dead.setMasterJSON(document);
    try {
        dead.start();
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "Dispatcher::start() failed");
        EXPECT_NE(e.cause().find("Timeout while starting Watchdog"), std::string::npos) << e.cause();
    }
    USBStatus* usb = Singleton<USBStatus>::getInstance();
    EXPECT_FALSE(usb->isOpen());
    Singleton<USBStatus>::releaseInstance();
    JV_Database* facade = Singleton<JV_Database>::getInstance();
    EXPECT_FALSE(facade->isOpen());
    Singleton<JV_Database>::releaseInstance();
}

TEST_F(DispatcherTest, StoppIsQuickAndIdempotent) {
    setUp();
    std::atomic<int> checks{0};
    connection->onIsOpen = [&checks] { ++checks; };
    dispatcher->start();
    // The running watchdog checks the connections within its first pass.
    EXPECT_TRUE(waitFor([&checks] { return checks > 0; }, std::chrono::seconds(3)));

    const auto begin = std::chrono::steady_clock::now();
    dispatcher->stopp();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    EXPECT_TRUE(log.contains("Dispatcher watchdog ends"));
    USBStatus* usb = Singleton<USBStatus>::getInstance();
    EXPECT_FALSE(usb->isOpen());
    Singleton<USBStatus>::releaseInstance();
    JV_Database* facade = Singleton<JV_Database>::getInstance();
    EXPECT_FALSE(facade->isOpen());
    Singleton<JV_Database>::releaseInstance();
    const int afterStop = checks;
    log.mark();
    dispatcher->stopp();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(connection->isOpen());  // the connections stay open
    EXPECT_EQ(checks, afterStop + 1);   // that isOpen only: no pass ran after the stop
    connection->onIsOpen = nullptr;
}

// The export service set up, opened and closed with the dispatcher: its
// list reaches the document, and a client's POST /export reaches it.
TEST_F(DispatcherTest, ExportServiceListsAndDeletesThroughTheDispatcher) {
    const std::string folder = root + "/stick/";
    fs::create_directories(folder);
    vextest::writeFile(folder + "M1.csv", "1;2\r\n");
    Json::Value destination;
    destination["ID"] = 0;
    destination["DTYP"] = 3;
    destination["DEMO"] = root;
    destination["UNC"] = "/stick/";
    destination["MSIZ"] = -1;
    document.getRootValue()["EXP"]["DEST"].append(destination);
    setUp();
    dispatcher->start();
    auto exported = [this](const char* key) {
        std::lock_guard<std::mutex> lock(document.getMutex());
        return document.getRootValue()["EXP"][key];
    };
    EXPECT_EQ(exported("STAS"), Json::Value(1));
    ASSERT_EQ(exported("MTAB").size(), 1u);
    EXPECT_EQ(exported("MTAB")[0]["FILE"].asString(), "M1.csv");

    const std::string token = logIn();
    const std::string del = R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.EXP.MTAB"},"MODE":0,"VAL":{"ID":"0"}}]}}})";
    EXPECT_EQ(request("POST", "/export", "TOKN=" + token, del), "");
    EXPECT_FALSE(fs::exists(folder + "M1.csv"));
    EXPECT_EQ(exported("MTAB").size(), 0u);
    dispatcher->stopp();
}

// The watchdog's passes on the test's thread, its outside effects through
// the seams.
class DispatcherWatchdog : public DispatcherTest {
protected:
    DispatcherWatchdog() {
        Dispatcher::WatchdogSeams seams;
        seams.residentBytes = [this] {
            record("memory");
            return resident;
        };
        seams.raiseSignal = [this](int signal) { record("signal " + std::to_string(signal)); };
        seams.httpGet = [this](const std::string& url, int timeoutMs) {
            record("http " + url + " " + std::to_string(timeoutMs));
            if (httpThrows) throw std::runtime_error("no socket");
            return httpOk;
        };
        seams.sleep = [this](std::chrono::milliseconds ms) { record("sleep " + std::to_string(ms.count())); };
        dispatcher->setWatchdogSeams(seams);
        setUp();
        connection->onIsOpen = [this] { record("connection"); };
        facade = Singleton<JV_Database>::getInstance();
        facade->open();
    }
    ~DispatcherWatchdog() override { Singleton<JV_Database>::releaseInstance(); }

    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mtx);
        events.push_back(event);
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    static constexpr std::size_t kLimit = 262144u * 1024u;
    JV_Database* facade = nullptr;
    std::mutex mtx;
    std::vector<std::string> events;
    std::size_t resident = kLimit;
    bool httpOk = true;
    bool httpThrows = false;
};

TEST_F(DispatcherWatchdog, SelfTestAndMemoryCheckEverySixthPassAfterTheConnections) {
    const std::vector<std::string> every = {"connection"};
    const std::vector<std::string> sixth = {"connection", "http http://127.0.0.1:9/webservice 2000", "memory"};
    for (unsigned pass = 1; pass <= 12; ++pass) {
        SCOPED_TRACE(pass);
        dispatcher->vWatchdogPass(pass);
        EXPECT_EQ(taken(), pass % 6 == 0 ? sixth : every);
    }
    EXPECT_FALSE(log.contains("self-test"));
    EXPECT_FALSE(stored(1039));  // at the limit is not above it
}

TEST_F(DispatcherWatchdog, MemoryAboveTheLimitSendsMessage1039ThenSigtermAfterThreeSeconds) {
    resident = kLimit + 1;
    dispatcher->vWatchdogPass(6);
    EXPECT_EQ(taken(), (std::vector<std::string>{"connection", "http http://127.0.0.1:9/webservice 2000", "memory",
                                                 "sleep 3000",
                                                 "signal " + std::to_string(SIGTERM)}));
    EXPECT_EQ(storedMessages(), (std::vector<int>{943, 997, 1039}));  // open and close at start first
    SQLite file(root + "/work/systemlog.db");
    file.openConnection();
    const ResultSet r = file.executeQuery("SELECT SValue FROM zq_tbl_SYSLOG_LOG WHERE NMID = 1039");
    EXPECT_NE(r.getText(0, "SValue").find("Memory limit exceeded, webservice restarts"), std::string::npos);
}

TEST_F(DispatcherWatchdog, AFailingStepIsLoggedAndThePassGoesOn) {
    httpOk = false;
    dispatcher->vWatchdogPass(6);
    EXPECT_EQ(log.matching("self-test of http://127.0.0.1:9/webservice failed").size(), 1u);
    taken();

    httpThrows = true;
    log.mark();
    dispatcher->vWatchdogPass(12);
    EXPECT_EQ(taken(), (std::vector<std::string>{"connection", "http http://127.0.0.1:9/webservice 2000", "memory"}));
    EXPECT_TRUE(log.contains("Dispatcher::watchDogThread() failed"));
}

TEST_F(DispatcherWatchdog, APassOpensTheUSBStatusAgain) {
    USBStatus* usb = Singleton<USBStatus>::getInstance();
    usb->close();
    dispatcher->vWatchdogPass(1);
    EXPECT_TRUE(usb->isOpen());
    usb->close();
    Singleton<USBStatus>::releaseInstance();
}

}  // namespace
