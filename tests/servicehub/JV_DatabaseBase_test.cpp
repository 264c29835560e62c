// The database base class on real SQLite files in temporary folders, made
// from the system-log master copy that the build produces.

#include "JV_DatabaseBase.h"

#include "DefaultMaster.h"
#include "ExceptionLog.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::Connection;
using TALVERON::HighLevelCommunication::JV_DatabaseBase;
namespace fs = boost::filesystem;

namespace {

const char* const kTable = "zq_tbl_SYSLOG_LOG";

// The smallest storage service: what the base leaves to its derived classes.
class TestDatabase : public JV_DatabaseBase {
public:
    TestDatabase() { strConnectionName = "DatabaseTest"; }

    void setFiles(const std::string& master, const std::string& working, const std::string& temp) {
        strMasterFile = master;
        strDatabaseFile = working;
        strTempFile = temp;
    }
    void setDestination(const std::string& destination) { strDestination = destination; }

    bool isOpen() override { return connectionManager.getConnection(strConnectionName)->isConnectionOpen(); }
    void reOpen() override {
        close();
        open();
    }
    bool checkStatus() override { return bCheckCycleReached(); }
    void telegramReceived(Connection*, type_pTelegram&) override {}

    Database::Database& db() { return *getDatabase(); }
    std::shared_ptr<Database::Database> connection() { return getDatabase(); }
    bool isNullDatabase() { return getDatabase() == noDatabase; }
    void checkNow() { vCheckCycleNow(); }
    void setOpenNeeded() { bDatabaseOpenNeeded = true; }
    bool openNeeded() const { return bDatabaseOpenNeeded; }
    std::uint32_t checkCycle() const { return u32CheckCycle; }
    std::uint32_t checkCycleCounter() const { return u32CheckCycleCounter; }
    std::uint32_t writeTimeout() const { return u32WriteTimeout; }
    const std::string& errorText() const { return strErrorText; }
    JSON::JSONObject* master() const { return ptMasterJSON; }
};

// The messages a database raised, by number, and the telegrams themselves.
class Messages {
public:
    explicit Messages(JV_DatabaseBase& db) {
        db.sigTelegram.connect([this](type_pTelegram& t) {
            if (onMessage) onMessage(number(*t));
            numbers.push_back(number(*t));
            telegrams.push_back(*t);
        });
    }
    static int number(Telegram& t) { return t.getRootValue()["INST"]["MSG"]["VAL"][0]["NR"].asInt(); }

    std::vector<int> numbers;
    std::vector<Telegram> telegrams;
    std::function<void(int)> onMessage;
};

// A file size limit for this process, as a full disk gives it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before);
        previous = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
        struct rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit before;
    void (*previous)(int);
};

void addRows(const std::string& path, int rows, std::size_t textSize) {
    SQLite db(path);
    db.openConnection();
    db.beginTransaction();
    for (int i = 0; i < rows; ++i) {
        InsertStatement ins;
        ins.setTable(kTable);
        ins.addColumn("DTCreationDateTime", 1000.0 * i);
        ins.addColumn("NMID", SQLInt{i});
        ins.addColumn("SValue", std::string(textSize, static_cast<char>('a' + i % 26)));
        db.insertStm(ins);
    }
    db.commitTransaction();
}

std::size_t rowCount(Database::Database& db) { return db.executeQuery("SELECT NLogID FROM zq_tbl_SYSLOG_LOG").size(); }

// Overwrites the root page of a table or index with junk.
void spoilPage(const std::string& path, const std::string& object) {
    SQLInt page = 0;
    SQLInt pageSize = 0;
    {
        SQLite db(path);
        db.openConnection();
        SelectStatement s;
        s.setTable("sqlite_master");
        s.addColumn("rootpage");
        s.getWhere().setWhereClause("name=?");
        s.getWhere().addValue(object);
        page = db.selectStm(s).getInt(0, "rootpage");
        pageSize = db.executeQuery("PRAGMA page_size").getInt(0, "page_size");
    }
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>((page - 1) * pageSize), SEEK_SET);
    const std::string junk(static_cast<std::size_t>(pageSize), '\xA5');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
}

// The header counts three free pages where there are none: the checks find
// it, while the rows still read, so a clone takes them over.
void miscountFreePages(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 36, SEEK_SET);  // total number of freelist pages, big-endian
    const unsigned char three[4] = {0, 0, 0, 3};
    std::fwrite(three, 1, sizeof three, f);
    std::fclose(f);
}

void notADatabase(const std::string& path) { vextest::writeFile(path, std::string(8192, 'x')); }

// Descriptors of this process still open on a file that is no longer at `path`.
int staleDescriptors(const std::string& path) {
    int stale = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
        boost::system::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string() == path + " (deleted)") ++stale;
    }
    return stale;
}

// Master copy, working file in a folder of its own, clone file.
struct Files {
    Files() : root(fs::canonical(dir.path()).string()) {
        master = root + "/master.db";
        working = root + "/data/work.db";
        temp = root + "/clone.db";
        fs::copy_file(std::string(VEX_MASTER_DB_DIR) + "/systemlog.db", master);
    }
    // The working file as a copy of the master copy with `rows` rows.
    void makeWorking(int rows, std::size_t textSize = 40) {
        fs::create_directories(fs::path(working).parent_path());
        fs::copy_file(master, working, fs::copy_options::overwrite_existing);
        addRows(working, rows, textSize);
    }

    vextest::TempDir dir;
    std::string root;
    std::string master;
    std::string working;
    std::string temp;
};

struct OpenCase {
    const char* name;
    std::function<void(Files&, TestDatabase&)> setup;
    rlim_t fileSizeLimit;  // 0: none
    std::vector<int> messages;
    bool opens;
    long rows;             // rows of the open database; -1 not looked at
    bool fileAfter;        // something at the working path afterwards
    const char* logLine;   // nullptr: not looked at
};

void runOpenCase(const OpenCase& c) {
    SCOPED_TRACE(c.name);
    Files f;
    TestDatabase db;
    db.setFiles(f.master, f.working, f.temp);
    c.setup(f, db);
    Messages messages(db);
    vextest::LogCapture log;
    bool opened = true;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.fileSizeLimit != 0) limit = std::make_unique<FileSizeLimit>(c.fileSizeLimit);
        try {
            db.open();
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseBase::open() failed");
            opened = false;
        }
    }
    EXPECT_EQ(messages.numbers, c.messages);
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(db.isOpen(), c.opens);
    EXPECT_EQ(fs::exists(f.working), c.fileAfter);
    if (c.logLine != nullptr) {
        EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    }
    if (!c.opens) {
        EXPECT_TRUE(db.isNullDatabase());
        return;
    }
    EXPECT_TRUE(db.db().checkDatabase(eCheckDatabaseLong));
    if (c.rows >= 0) {
        EXPECT_EQ(rowCount(db.db()), static_cast<std::size_t>(c.rows));
    }
}

void none(Files&, TestDatabase&) {}

TEST(JV_DatabaseBaseOpen, MessagesOfEachFaultOfTheFile) {
    const OpenCase cases[] = {
        {"fresh system", none, 0, {}, true, 0, true, nullptr},
        {"owner write cleared",
         [](Files& f, TestDatabase&) {
             f.makeWorking(3);
             fs::permissions(f.working, fs::owner_read);
         },
         0, {1013}, true, 3, true, "Database not readable/writeable"},
        {"read-only master copy", [](Files& f, TestDatabase&) { fs::permissions(f.master, fs::perms(0444)); }, 0, {},
         true, 0, true, nullptr},
        {"master copy missing", [](Files& f, TestDatabase&) { fs::remove(f.master); }, 0, {1010}, false, -1, false,
         "Database not created"},
        {"folder path through a regular file",
         [](Files& f, TestDatabase& db) {
             vextest::writeFile(f.root + "/plain", "a file");
             db.setFiles(f.master, f.root + "/plain/work.db", f.temp);
         },
         0, {1010}, false, -1, false, "Database not created"},
        {"full folder while preparing", none, 8192, {1010}, false, -1, false, nullptr},
        {"miscounted free pages: cloned, rows kept",
         [](Files& f, TestDatabase&) {
             f.makeWorking(50);
             miscountFreePages(f.working);
         },
         0, {993, 994, 995}, true, 50, true, "Database cloned."},
        {"damaged table: reset",
         [](Files& f, TestDatabase&) {
             f.makeWorking(50);
             spoilPage(f.working, kTable);
         },
         0, {993, 994, 993, 955}, true, 0, true, "Database clone failed."},
        {"not a database: reset without long test",
         [](Files& f, TestDatabase&) {
             f.makeWorking(0);
             notADatabase(f.working);
         },
         0, {994, 955}, true, 0, true, "New Database created"},
        {"clone folder path through a regular file",
         [](Files& f, TestDatabase& db) {
             f.makeWorking(50);
             miscountFreePages(f.working);
             vextest::writeFile(f.root + "/plain", "a file");
             db.setFiles(f.master, f.working, f.root + "/plain/clone.db");
         },
         0, {993, 994, 993, 955}, true, 0, true, "Database clone failed."},
        {"no clone file set",
         [](Files& f, TestDatabase& db) {
             f.makeWorking(50);
             miscountFreePages(f.working);
             db.setFiles(f.master, f.working, "");
         },
         0, {993, 994, 993, 955}, true, 0, true, "Database clone failed."},
        {"full folder while cloning",
         [](Files& f, TestDatabase&) {
             f.makeWorking(2000, 200);
             miscountFreePages(f.working);
         },
         128 * 1024, {993, 994, 993, 955}, true, 0, true, nullptr},
        {"damaged table and master copy missing",
         [](Files& f, TestDatabase&) {
             f.makeWorking(50);
             spoilPage(f.working, kTable);
             fs::remove(f.master);
         },
         0, {993, 994, 993}, false, -1, true, nullptr},
        {"working file and master copy damaged",
         [](Files& f, TestDatabase&) {
             f.makeWorking(50);
             spoilPage(f.working, kTable);
             addRows(f.master, 50, 40);
             spoilPage(f.master, kTable);
         },
         0, {993, 994, 993, 955, 993, 955}, false, -1, true, nullptr},
        {"neither file a database",
         [](Files& f, TestDatabase&) {
             f.makeWorking(0);
             notADatabase(f.working);
             notADatabase(f.master);
         },
         0, {994, 955, 955}, false, -1, true, nullptr},
        {"a folder in place of the working file",
         [](Files& f, TestDatabase&) {
             fs::create_directories(f.working);
             vextest::writeFile(f.working + "/kept", "kept");
         },
         0, {994}, false, -1, true, nullptr},
        {"destination missing", [](Files& f, TestDatabase& db) { db.setDestination(f.root + "/no-stick"); }, 0, {},
         false, -1, false, nullptr},
    };
    for (const OpenCase& c : cases) runOpenCase(c);
}

TEST(JV_DatabaseBaseOpen, MessagesCarryTheBaseForm) {
    Files f;
    fs::remove(f.master);
    TestDatabase db;
    db.setFiles(f.master, f.working, f.temp);
    Messages messages(db);
    EXPECT_THROW(db.open(), ExceptionLog);
    ASSERT_EQ(messages.telegrams.size(), 1u);
    Telegram& t = messages.telegrams[0];
    EXPECT_EQ(t.sdwFirstWord, 8);
    EXPECT_EQ(t.sdwDestination, 34);
    const Json::Value& msg = t.getRootValue()["INST"]["MSG"]["VAL"][0];
    EXPECT_EQ(msg["NR"].asInt(), 1010);
    EXPECT_EQ(msg["NR2"].asInt(), 1010);
    EXPECT_EQ(msg["TXT"].asString(), "Database not created");
    EXPECT_EQ(msg["TYP"].asInt(), 0);
    EXPECT_EQ(msg["ICON"].asInt(), 0);
    EXPECT_EQ(msg["SEV"].asInt(), 1);
    EXPECT_EQ(msg["TOUT"].asInt(), -1);
}

TEST(JV_DatabaseBaseOpen, NewFolderCanBeEnteredByItsOwner) {
    Files f;
    TestDatabase db;
    db.setFiles(f.master, f.root + "/a/b/work.db", f.temp);
    db.open();
    struct stat st;
    ASSERT_EQ(stat((f.root + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(db.isOpen());
}

TEST(JV_DatabaseBaseOpen, RecoveryReplacesNoFileUnderAnOpenConnection) {
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"clone", miscountFreePages}, {"reset", [](const std::string& p) { spoilPage(p, kTable); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Files f;
        f.makeWorking(50);
        c.second(f.working);
        TestDatabase db;
        db.setFiles(f.master, f.working, f.temp);
        Messages messages(db);
        std::vector<int> staleAtReplacement;
        messages.onMessage = [&](int number) {
            if (number == 995 || number == 955) staleAtReplacement.push_back(staleDescriptors(f.working));
        };
        db.open();
        ASSERT_EQ(staleAtReplacement.size(), 1u);
        EXPECT_EQ(staleAtReplacement[0], 0);
        EXPECT_TRUE(db.isOpen());
    }
}

TEST(JV_DatabaseBaseOpen, OpenAgainKeepsOneConnectionAndCloseLeavesTheNullDatabase) {
    Files f;
    f.makeWorking(2);
    TestDatabase db;
    db.setFiles(f.master, f.working, f.temp);
    db.open();
    db.open();
    int onFile = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
        boost::system::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() == f.working) ++onFile;
    }
    EXPECT_EQ(onFile, 1);
    EXPECT_EQ(rowCount(db.db()), 2u);

    db.setOpenNeeded();
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.openNeeded());
    EXPECT_TRUE(db.isNullDatabase());
    EXPECT_TRUE(db.db().executeQuery("SELECT * FROM zq_tbl_SYSLOG_LOG").empty());  // no error
    db.close();  // harmless when closed
    db.reOpen();
    EXPECT_EQ(rowCount(db.db()), 2u);
}

// A user holding the connection across a close or a reopen finds it closed,
// never freed.
TEST(JV_DatabaseBaseOpen, HeldConnectionOutlivesCloseAndReopen) {
    Files f;
    f.makeWorking(2);
    TestDatabase db;
    db.setFiles(f.master, f.working, f.temp);
    db.open();
    const std::shared_ptr<Database::Database> held = db.connection();
    db.reOpen();
    EXPECT_FALSE(held->isConnectionOpen());
    EXPECT_THROW(held->executeQuery("SELECT * FROM zq_tbl_SYSLOG_LOG"), std::exception);
    EXPECT_EQ(rowCount(db.db()), 2u);

    // Another thread queries through its own copies while the owner closes and
    // reopens; a query either runs or meets a closed connection.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread reader([&] {
        while (!stop) {
            const std::shared_ptr<Database::Database> c = db.connection();
            try {
                c->executeQuery("SELECT count(*) FROM zq_tbl_SYSLOG_LOG");
                ++answered;
            } catch (std::exception&) {
            }
        }
    });
    for (int i = 0; i < 40; ++i) db.reOpen();
    stop = true;
    reader.join();
    EXPECT_TRUE(db.isOpen());
}

TEST(JV_DatabaseBaseMove, CopyMoveAndReplace) {
    vextest::TempDir dir;
    const std::string a = dir.file("a.db");
    const std::string b = dir.file("b.db");
    TestDatabase db;
    for (const bool removeSource : {false, true}) {
        vextest::writeFile(a, "source");
        vextest::writeFile(b, "old target");
        db.moveDatabase(a, b, removeSource);
        EXPECT_EQ(vextest::readFile(b), "source");
        EXPECT_EQ(fs::exists(a), !removeSource);
        EXPECT_FALSE(fs::exists(b + ".part"));
    }
}

// A USB stick's working file lies on another file system than its master copy.
TEST(JV_DatabaseBaseMove, CopyAcrossFileSystems) {
    vextest::TempDir dir;
    struct stat here {}, shm {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string source = "/dev/shm/vex-move-" + std::to_string(::getpid()) + ".db";
    vextest::writeFile(source, std::string(100000, 'm'));
    TestDatabase db;
    db.moveDatabase(source, dir.file("working.db"), true);
    EXPECT_EQ(vextest::readFile(dir.file("working.db")), std::string(100000, 'm'));
    EXPECT_FALSE(fs::exists(source));
}

TEST(JV_DatabaseBaseMove, FailedCopyLeavesTheOldTarget) {
    const struct {
        const char* name;
        bool sourceMissing;
        rlim_t fileSizeLimit;
    } cases[] = {{"source missing", true, 0}, {"full folder", false, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vextest::TempDir dir;
        const std::string source = dir.file("source.db");
        const std::string target = dir.file("target.db");
        if (!c.sourceMissing) vextest::writeFile(source, std::string(64 * 1024, 's'));
        vextest::writeFile(target, "old target");
        TestDatabase db;
        try {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fileSizeLimit != 0) limit = std::make_unique<FileSizeLimit>(c.fileSizeLimit);
            db.moveDatabase(source, target, true);
            ADD_FAILURE() << "no error";
        } catch (const ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_DatabaseBase::moveDatabase() failed");
        }
        EXPECT_EQ(vextest::readFile(target), "old target");
        EXPECT_FALSE(fs::exists(target + ".part"));
        EXPECT_EQ(fs::exists(source), !c.sourceMissing);
    }
}

TEST(JV_DatabaseBaseMove, ResetPutsTheMasterCopyInPlace) {
    Files f;
    f.makeWorking(5);
    TestDatabase db;
    db.setFiles(f.master, f.working, f.temp);
    db.resetDatabase();
    db.open();
    EXPECT_EQ(rowCount(db.db()), 0u);
    db.close();
    fs::remove(f.master);
    try {
        db.resetDatabase();
        ADD_FAILURE() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseBase::resetDatabase() failed");
    }
    EXPECT_TRUE(fs::exists(f.working));
}

TEST(JV_DatabaseBaseConfig, ReadsCheckCycleAndWriteTimeout) {
    const struct {
        const char* name;
        const char* document;
        bool fails;
        std::uint32_t cycle;
        std::uint32_t timeout;
    } cases[] = {
        {"both set", R"({"INI":{"DTBS":{"MEM":{"CHECKCYLCE":7,"TIMEOUT_WRITECYCLE":2500}}}})", false, 7, 2500},
        {"no MEM", R"({"INI":{"DTBS":{}}})", false, 0, 0},
        {"only the cycle", R"({"INI":{"DTBS":{"MEM":{"CHECKCYLCE":3}}}})", false, 3, 0},
        {"no DTBS", R"({"INI":{"CONFIG":{}}})", true, 0, 0},
        {"no INI", R"({"DATA":{}})", true, 0, 0},
        {"negative cycle", R"({"INI":{"DTBS":{"MEM":{"CHECKCYLCE":-1}}}})", true, 0, 0},
        {"time-out as text", R"({"INI":{"DTBS":{"MEM":{"TIMEOUT_WRITECYCLE":"5"}}}})", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.document;
        JSON::JSONObject document;
        ASSERT_TRUE(document.setRepresentation(text));
        const Json::Value before = document.getRootValue();
        TestDatabase db;
        try {
            db.setMasterJSON(&document);
            EXPECT_FALSE(c.fails);
        } catch (const ExceptionLog& e) {
            EXPECT_TRUE(c.fails);
            EXPECT_STREQ(e.what(), "JV_DatabaseBase::setMasterJSON() failed");
        }
        EXPECT_EQ(db.master(), &document);
        EXPECT_EQ(db.checkCycle(), c.cycle);
        EXPECT_EQ(db.checkCycleCounter(), c.cycle);
        EXPECT_EQ(db.writeTimeout(), c.timeout);
        EXPECT_EQ(document.getRootValue(), before);  // nothing added to the host's document
    }
}

TEST(JV_DatabaseBaseConfig, MissingDatabaseSectionIsNamed) {
    std::string text = R"({"INI":{}})";
    JSON::JSONObject document;
    document.setRepresentation(text);
    TestDatabase db;
    try {
        db.setMasterJSON(&document);
        FAIL() << "no error";
    } catch (const ExceptionLog& e) {
        EXPECT_EQ(e.cause(), "Initial Config Info DatabaseBase not available");
    }
    EXPECT_EQ(db.errorText(), "Initial Config Info DatabaseBase not available");
}

TEST(JV_DatabaseBaseConfig, DefaultMasterHasTheDatabaseTimings) {
    Json::Value root = vextest::defaultMaster();
    JSON::JSONObject document(root);
    TestDatabase db;
    db.setMasterJSON(&document);
    EXPECT_EQ(db.checkCycle(), 10u);
    EXPECT_EQ(db.writeTimeout(), 5000u);
}

TEST(JV_DatabaseBaseTimers, WriteActiveWithinTheTimeOut) {
    const struct {
        std::uint32_t timeout;
        std::uint64_t after;  // ms after the write
        bool active;
    } cases[] = {{0, 0, true}, {0, 1, false}, {100, 100, true}, {100, 101, false}, {5000, 4999, true}};
    for (const auto& c : cases) {
        auto clock = std::make_shared<vextest::FakeClock>(1000000);
        setDefaultClock(clock);
        TestDatabase db;
        std::string text = R"({"INI":{"DTBS":{"MEM":{"TIMEOUT_WRITECYCLE":)" + std::to_string(c.timeout) + "}}}}";
        JSON::JSONObject document;
        document.setRepresentation(text);
        db.setMasterJSON(&document);
        EXPECT_FALSE(db.checkWriteActiveTimeout()) << "nothing written yet";
        db.setLastWriteTime();
        clock->advance(c.after);
        EXPECT_EQ(db.checkWriteActiveTimeout(), c.active) << c.timeout << " ms, " << c.after << " ms later";
        setDefaultClock(nullptr);
    }
}

TEST(JV_DatabaseBaseTimers, CheckCycleRunsFirstThenEveryCyclePlusOne) {
    std::string text = R"({"INI":{"DTBS":{"MEM":{"CHECKCYLCE":2}}}})";
    JSON::JSONObject document;
    document.setRepresentation(text);
    TestDatabase db;
    db.setMasterJSON(&document);
    std::vector<bool> runs;
    for (int i = 0; i < 7; ++i) runs.push_back(db.checkStatus());
    EXPECT_EQ(runs, (std::vector<bool>{true, false, false, true, false, false, true}));
    db.checkStatus();
    db.checkNow();
    EXPECT_TRUE(db.checkStatus());
}

TEST(JV_DatabaseBaseSignals, ReEmitSlotsPassTheArgumentOn) {
    TestDatabase member;
    TestDatabase owner;
    member.sigTelegram.connect([&](type_pTelegram& t) { owner.telegramMeasureDatabaseReceived(t); });
    member.sigComTelegram.connect([&](type_pTelegram& t) { owner.telegramComMeasureDatabaseReceived(t); });
    member.sigStatus.connect([&](unsigned int s) { owner.statusMeasureDatabaseReceived(s); });
    member.sigException.connect([&](std::exception& e) { owner.exceptionMeasureDatabaseReceived(e); });

    std::vector<std::string> seen;
    Telegram* sent = nullptr;
    owner.sigTelegram.connect([&](type_pTelegram& t) { seen.push_back(t.get() == sent ? "telegram" : "other"); });
    owner.sigComTelegram.connect([&](type_pTelegram& t) { seen.push_back(t.get() == sent ? "to device" : "other"); });
    owner.sigStatus.connect([&](unsigned int s) { seen.push_back("status " + std::to_string(s)); });
    owner.sigException.connect([&](std::exception& e) { seen.push_back(std::string("exception ") + e.what()); });

    type_pTelegram telegram = std::make_unique<Telegram>();
    sent = telegram.get();
    member.sigTelegram(telegram);
    member.sigComTelegram(telegram);
    member.sigStatus(1001);
    std::runtime_error error("disk gone");
    member.sigException(error);
    EXPECT_EQ(seen, (std::vector<std::string>{"telegram", "to device", "status 1001", "exception disk gone"}));
    EXPECT_EQ(telegram.get(), sent);  // still the raiser's
}

}  // namespace
