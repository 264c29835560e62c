// The export service without an export thread: configuration, open, the
// progress tick, the answers of POST /export that start nothing, the
// deletion of stored exports and its confinement, the export list, and the
// parser output written to the export file.

#include "ExportFixture.h"

#include "ExceptionLog.h"
#include "LogCapture.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

using namespace exporttest;

namespace {

std::string cause(const std::exception& e) {
    const auto* logged = dynamic_cast<const ExceptionLog*>(&e);
    return logged == nullptr ? e.what() : logged->cause();
}

void makeFile(const std::string& path, std::uintmax_t bytes = 10) {
    vextest::writeFile(path, std::string(10, 'x'));
    fs::resize_file(path, bytes);
}

// Messages the service raised: number -> text.
std::map<int, std::string> messages(vextest::TelegramSink& sink) {
    std::map<int, std::string> found;
    for (const Telegram& t : sink.all()) {
        for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) found[m["NR"].asInt()] = m["TXT"].asString();
    }
    return found;
}

using Config = ExportFixture;

TEST_F(Config, DestinationsAreRequired) {
    const char* documents[] = {R"({})", R"({"EXP":{}})", R"({"EXP":{"DEST":{"ID":0}}})", R"({"EXP":{"DEST":"x"}})"};
    for (const char* text : documents) {
        std::string t = text;
        JSON::JSONObject doc;
        ASSERT_TRUE(doc.setRepresentation(t));
        TestExport fresh;
        try {
            fresh.setMasterJSON(&doc);
            ADD_FAILURE() << text << " accepted";
        } catch (std::exception& e) {
            EXPECT_STREQ(e.what(), "JV_Export::setMasterJSON() failed") << text;
            EXPECT_EQ(cause(e), "No Destination available") << text;
        }
        EXPECT_TRUE(fresh.destinationList().isNull()) << text;
        // Open without destinations: an empty list is not sent, the status is.
        vextest::TelegramSink seen(fresh.sigTelegram);
        fresh.open();
        EXPECT_TRUE(seen.touching("$.EXP.MTAB[]").empty()) << text;
        EXPECT_EQ(seen.lastSet("$.EXP.STAS"), Json::Value(1)) << text;
    }
}

TEST_F(Config, OpenSendsTheListThenTheReadyStatus) {
    makeFile(stickFolder + "M1.csv");
    service.open();
    const std::vector<Telegram> all = sink.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].getRootValue()["INST"]["DEL"]["VAL"][0]["DEST"]["PATH"].asString(), "$.EXP.MTAB[]");
    EXPECT_EQ(listed().count("M1.csv"), 1u);
    EXPECT_EQ(all[1].sdwFirstWord, 8);
    EXPECT_EQ(all[1].sdwDestination, 3);
    EXPECT_EQ(sink.lastSet("$.EXP.STAS"), Json::Value(1));
    EXPECT_TRUE(service.isOpen());
}

TEST_F(Config, ExportDirectoryIsDemoAndUncForEveryType) {
    const struct {
        int type;
        const char* demo;
        const char* unc;
        const char* directory;
    } cases[] = {
        {2, "/media/usb0", "/vexora/", "/media/usb0/vexora/"},
        {3, "/mnt/network", "/vexora/", "/mnt/network/vexora/"},
        {1, "/mnt/network", "/vexora", "/mnt/network/vexora/"},
        {3, "/mnt/network", "", "/mnt/network/"},
        {3, "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JV_Export::strExportDirectory(destination(0, c.type, c.demo, c.unc, -1)), c.directory)
            << c.demo << " + " << c.unc;
    }
}

// Progress goes out on every fourth tick while an export runs; nothing
// while none runs.
TEST_F(Config, ProgressTickEveryFourthCallWhileRunning) {
    service.vSetExportFileName("M1");
    service.parserProgress(42, 0, "");
    sink.clear();
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(service.checkStatus());
    EXPECT_EQ(sink.size(), 0u) << "idle";

    service.exportState = JV_Export::eStateRunning;
    std::vector<int> sentAt;
    for (int call = 1; call <= 9; ++call) {
        sink.clear();
        service.checkStatus();
        if (sink.size() == 1) sentAt.push_back(call);
    }
    EXPECT_EQ(sentAt, (std::vector<int>{1, 5, 9}));  // the counter stood at 3 after 8 idle ticks
    sink.clear();
    service.sendMeasureProgress();
    const Json::Value msg = sink.all().at(0).getRootValue()["INST"]["MSG"]["VAL"][0];
    EXPECT_EQ(msg["TXT"].asString(), "Export M1 : 42 %");
    EXPECT_EQ(msg["TOUT"].asInt(), 20000);
    EXPECT_EQ(sink.all().at(0).sdwDestination, 2);
    sink.clear();
    service.parserProgress(42, 0, "");
    EXPECT_EQ(sink.size(), 0u) << "unchanged percentage";
    service.parserProgress(43, 0, "");
    EXPECT_EQ(sink.size(), 1u);
}

using Requests = ExportFixture;

// Answers that start no export thread.
TEST_F(Requests, AnswersThatStartNothing) {
    bool started = false;
    service.runBody = [&started](const std::string&, Connection*) { started = true; };
    const struct {
        const char* name;
        std::int32_t state;
        std::string body;
        int number;
        const char* text;
    } cases[] = {
        {"no instruction", 1000, R"({"INST":{}})", 0, "Invalid Instruction ExportMeasure"},
        {"other path", 1000, R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":"$.MEM.MTAB"},"VAL":{}}]}}})", 0,
         "Invalid Instruction ExportMeasure"},
        {"no body", 1000, "", 0, "Invalid Instruction ExportMeasure"},
        {"measure id a text", 1000, startBody(R"({"MTAB":{"ID":"1"},"DEST":{"ID":0}})"), 1043, "Invalid Request Body"},
        {"measure id with instructions", 1000, startBody(R"({"MTAB":{"ID":"1%][%PATH $.INI"},"DEST":{"ID":0}})"), 1043,
         "Invalid Request Body"},
        {"measure id a fraction", 1000, startBody(R"({"MTAB":{"ID":1.5},"DEST":{"ID":0}})"), 1043,
         "Invalid Request Body"},
        {"destination id an object", 1000, startBody(R"({"MTAB":{"ID":1},"DEST":{"ID":{}}})"), 1043,
         "Invalid Request Body"},
        {"running", 1001, startBody(1, 0), 1034, "Export is running"},
        {"interrupted", 1003, startBody(1, 0), -1, ""},
    };
    for (const auto& c : cases) {
        service.exportState = c.state;
        const Message m = answerOf(post(c.body));
        EXPECT_EQ(m.number, c.number) << c.name;
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_FALSE(started) << c.name;
        EXPECT_EQ(service.exportState.load(), c.state) << c.name;
    }
}

TEST_F(Requests, TheLoginTokenIsNeverLogged) {
    vextest::LogCapture log;
    post(startBody(R"({"MTAB":{"ID":"x"}})"), "TOKN=7310955123");
    post(deleteBody("\"1\""), "TOKN=7310955123");
    EXPECT_TRUE(log.contains("JV_Export Request Received"));
    EXPECT_FALSE(log.contains("7310955123"));
}

using Deletion = ExportFixture;

TEST_F(Deletion, IdsOfTheListAreDeletedInEveryDestination) {
    makeFile(stickFolder + "M3.csv");
    makeFile(stickFolder + "M4.csv");
    makeFile(shareFolder + "M5.csv");  // D = DEMO + UNC for the share too
    listEntry(3, "M3.csv", 0);
    listEntry(4, "M4.csv", 0);
    listEntry(5, "M5.csv", 1);
    const struct {
        std::string ids;
        std::vector<std::string> gone;
    } cases[] = {
        {"\",3,,5,\"", {"M3.csv", "M5.csv"}},
        {"4", {"M4.csv"}},  // a number
    };
    for (const auto& c : cases) {
        sink.clear();
        EXPECT_EQ(post(deleteBody(c.ids)), "") << c.ids;
        for (const std::string& f : c.gone) {
            EXPECT_FALSE(fs::exists(stickFolder + f) || fs::exists(shareFolder + f)) << f;
            EXPECT_EQ(listed().count(f), 0u) << f;
        }
        EXPECT_TRUE(messages(sink).empty()) << c.ids;
    }
}

TEST_F(Deletion, UnknownIdsAndDestinationsAreReported) {
    makeFile(stickFolder + "M3.csv");
    listEntry(3, "M3.csv", 9);  // its destination is not configured
    listEntry(4, "gone.csv", 0);  // removed by hand before
    const struct {
        const char* ids;
        std::map<int, std::string> raised;
    } cases[] = {
        {"\"8\"", {{956, "MeasureExportID not found"}}},
        {"\"3\"", {{951, "Destination not found"}}},
        {"\"4\"", {}},
        {"\"7x,-1,4\"", {}},  // not numbers: skipped, the rest handled
    };
    for (const auto& c : cases) {
        sink.clear();
        EXPECT_EQ(post(deleteBody(c.ids)), "") << c.ids;
        EXPECT_EQ(messages(sink), c.raised) << c.ids;
        EXPECT_EQ(sink.touching("$.EXP.MTAB[]").size(), 1u) << "list sent again after " << c.ids;
    }
    EXPECT_TRUE(fs::exists(stickFolder + "M3.csv"));
}

// The list entries come from the document, which clients can change: only a
// regular file directly inside a configured export folder is removed.
TEST_F(Deletion, ConfinedToTheConfiguredFolders) {
    const std::string victim = base + "/victim.txt";
    makeFile(victim);
    fs::create_directories(stickFolder + "sub");
    fs::create_symlink(victim, stickFolder + "link");
    makeFile(stickFolder + JV_Export::kWorkFileName);
    const struct {
        const char* file;
        const char* kept;
    } cases[] = {
        {"../../victim.txt", "victim"},
        {"..", "the stick folder"},
        {"/victim.txt", "victim"},
        {"sub/../../../victim.txt", "victim"},
        {"sub", "a directory"},
        {"link", "a link and its target"},
        {"sort.txt", "the work file of the running export"},
        {"", "nothing"},
    };
    service.exportState = JV_Export::eStateRunning;
    int id = 10;
    for (const auto& c : cases) {
        listEntry(id, c.file, 0);
        post(deleteBody("\"" + std::to_string(id++) + "\""));
        EXPECT_TRUE(fs::exists(victim)) << c.file;
        EXPECT_TRUE(fs::is_directory(stickFolder + "sub")) << c.file;
        EXPECT_TRUE(fs::is_symlink(stickFolder + "link")) << c.file;
        EXPECT_TRUE(fs::exists(stickFolder + "sort.txt")) << c.file << ": " << c.kept;
    }
    // A client moved the destination in the document: the configured folder counts.
    {
        std::lock_guard<std::mutex> lock(document.getMutex());
        document.getRootValue()["EXP"]["DEST"][0]["DEMO"] = base;
        document.getRootValue()["EXP"]["DEST"][0]["UNC"] = "/";
    }
    listEntry(30, "victim.txt", 0);
    post(deleteBody("\"30\""));
    EXPECT_TRUE(fs::exists(victim));
    // Once no export runs, a work file left behind can go.
    service.exportState = JV_Export::eStateEnded;
    listEntry(31, "sort.txt", 0);
    post(deleteBody("\"31\""));
    EXPECT_FALSE(fs::exists(stickFolder + "sort.txt"));
}

using List = ExportFixture;

TEST_F(List, EntryText) {
    EXPECT_EQ(JV_Export::strListEntry(3, "M1.csv", 1700000000, Json::Value(1), 1557504),
              R"({"ID":3,"FILE":"M1.csv","DU":1700000000000,"DEST":{"ID":1},"SIZE":{"VAL":1.5,"DIM":{"ID":0,"T":"Mb"}}})");
    // A name with quotes or a backslash stays one JSON string.
    const std::string odd = "a\"b\\c.csv";
    Json::Value parsed;
    ASSERT_TRUE(JSON::parse(JV_Export::strListEntry(0, odd, 0, Json::Value(0), 0), parsed));
    EXPECT_EQ(parsed["FILE"].asString(), odd);
    const struct {
        double units;
        const char* text;
    } sizes[] = {{0.0, "0.01"}, {5000 / 1038336.0, "0.01"}, {0.25, "0.25"}, {1.5, "1.5"}, {-1.0, "0.01"}, {100, "100"}};
    for (const auto& s : sizes) EXPECT_EQ(JV_Export::strSizeUnits(s.units), s.text) << s.units;
}

TEST_F(List, EntriesAndSizesOfEveryDestination) {
    makeFile(stickFolder + "A.csv", 5000);
    makeFile(stickFolder + "B \"x\".txt", 0);
    makeFile(shareFolder + "C.csv", 2 * 1038336);
    fs::last_write_time(shareFolder + "C.csv", 1700000000);
    fs::create_directories(shareFolder + "sub");
    makeFile(shareFolder + "sub/D.csv");
    service.sendAllExports();
    const auto files = listed();
    ASSERT_EQ(files.size(), 3u);
    std::set<int> stickIds{files.at("A.csv")["ID"].asInt(), files.at("B \"x\".txt")["ID"].asInt()};
    EXPECT_EQ(stickIds, (std::set<int>{0, 1}));
    const Json::Value& c = files.at("C.csv");
    EXPECT_EQ(c["ID"].asInt(), 2);
    EXPECT_EQ(c["DEST"]["ID"].asInt(), 1);
    EXPECT_EQ(c["DU"].asInt64(), 1700000000000LL);
    EXPECT_EQ(c["SIZE"]["VAL"].asDouble(), 2.0);
    EXPECT_EQ(c["SIZE"]["DIM"]["T"].asString(), "Mb");
    EXPECT_EQ(files.at("A.csv")["SIZE"]["VAL"].asDouble(), 0.01);
    EXPECT_EQ(files.at("B \"x\".txt")["SIZE"]["VAL"].asDouble(), 0.01);
    // The stick is not mounted: no size. The share has room.
    EXPECT_TRUE(sink.lastSet("$.EXP.DEST[0].SIZE.VAL").isNull());
    EXPECT_GT(sink.lastSet("$.EXP.DEST[1].SIZE.VAL").asDouble(), 0.0);
}

TEST_F(List, SizesOfDestinationsWithoutTheirFolder) {
    Json::Value r;
    r["EXP"]["DEST"].append(destination(0, 3, share, "/missing/", 100));  // DEMO exists
    r["EXP"]["DEST"].append(destination(1, 3, base + "/absent", "/", -1));
    r["EXP"]["DEST"].append(destination(2, 3, share, "/exp/", 100));
    makeFile(shareFolder + "big.csv", 101 * 1038336);  // above its limit
    JSON::JSONObject doc(r);
    service.setMasterJSON(&doc);
    service.sendAllExports();
    EXPECT_EQ(sink.lastSet("$.EXP.DEST[0].SIZE.VAL"), Json::Value(100));
    EXPECT_TRUE(sink.lastSet("$.EXP.DEST[1].SIZE.VAL").isNull());
    EXPECT_EQ(sink.lastSet("$.EXP.DEST[2].SIZE.VAL"), Json::Value(0.01));
    EXPECT_EQ(listed().size(), 1u);

    Json::Value none;
    none["EXP"]["DEST"] = Json::Value(Json::arrayValue);
    JSON::JSONObject empty(none);
    service.setMasterJSON(&empty);
    sink.clear();
    service.sendAllExports();
    ASSERT_EQ(sink.size(), 1u);
    const Json::Value inst = sink.all()[0].getRootValue()["INST"];
    EXPECT_EQ(inst["DEL"]["VAL"].size(), 1u);
    EXPECT_FALSE(inst.isMember("SET"));
}

using Output = ExportFixture;

TEST_F(Output, FileDescriptorStartsClosedAndIsResetAfterClose) {
    EXPECT_EQ(service.exportFile, -1);
    EXPECT_TRUE(service.bCloseExportFile());
    service.exportFile = ::open(dir.file("out.txt").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(service.exportFile, 0);
    EXPECT_TRUE(service.bCloseExportFile());
    EXPECT_EQ(service.exportFile, -1);
    EXPECT_TRUE(service.bCloseExportFile()) << "closing twice closes nothing";
}

TEST_F(Output, WrittenInBlocksAboveTheBufferSize) {
    const std::string path = dir.file("out.txt");
    service.exportFile = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    std::string piece(JV_Export::kOutputBlock, 'a');
    service.parserResult(piece);
    EXPECT_EQ(fs::file_size(path), 0u) << "exactly the buffer size stays";
    std::string one = "b";
    service.parserResult(one);
    EXPECT_EQ(fs::file_size(path), JV_Export::kOutputBlock + 1);
    EXPECT_TRUE(service.parserOutput.empty());
    service.bCloseExportFile();
}

TEST_F(Output, ConvertedFromUtf8WhenAsked) {
    const struct {
        const char* encoding;
        bool convert;
        std::string in;
        std::string out;
    } cases[] = {
        {"ISO-8859-1", true, "T \xC2\xB0""C;", "T \xB0""C;"},
        {"ISO-8859-1", true, "1\xE2\x82\xAC;2", "1;2"},  // not representable: skipped
        {"ISO-8859-1", false, "\xC2\xB0", "\xC2\xB0"},
        {"UTF-8", true, "\xC2\xB0", "\xC2\xB0"},
        {"UTF-16LE", true, "A", std::string("A\0", 2)},
    };
    for (const auto& c : cases) {
        service.parserOutput.clear();
        service.encoding = c.encoding;
        service.convertEncoding = c.convert;
        std::string in = c.in;
        service.parserResult(in);
        EXPECT_EQ(service.parserOutput, c.out) << c.encoding << " " << c.in;
    }
}

TEST_F(Output, FailedWritesAreReported) {
    std::string block(JV_Export::kOutputBlock + 1, 'x');
    // No file open: the write fails, it never goes to descriptor 0.
    EXPECT_THROW(service.parserResult(block), ExceptionLog);
    EXPECT_EQ(messages(sink), (std::map<int, std::string>{{1004, "Write Error ExportFile Parser"}}));
    EXPECT_TRUE(service.parserOutput.empty());

    // A file that may grow only part of the block: the rest is not lost unseen.
    const std::string path = dir.file("full.txt");
    service.exportFile = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    limit.rlim_cur = 40000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    sink.clear();
    try {
        service.parserResult(block);
        ADD_FAILURE() << "a short write passed as done";
    } catch (std::exception& e) {
        EXPECT_NE(cause(e).find("too large"), std::string::npos) << cause(e);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(fs::file_size(path), 40000u);
    EXPECT_EQ(messages(sink).count(1004), 1u);
    service.bCloseExportFile();
}

}  // namespace
