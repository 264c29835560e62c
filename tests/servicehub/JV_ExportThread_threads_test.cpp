// The export thread: the outcome of a run for each way it can end, and
// whole exports of recorded runs through the database facade.

#include "ExportFixture.h"
#include "MeasureDatabaseFixture.h"

#include "DatabaseSettings.h"
#include "JV_Database.h"
#include "Singleton.h"

#include <boost/filesystem.hpp>
#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace exporttest;
using TALVERON::HighLevelCommunication::JV_Database;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
        names.insert(it->path().filename().string());
    return names;
}

// Message numbers of the run in order, without progress (number 0).
std::vector<int> messageNumbers(vextest::TelegramSink& sink) {
    std::vector<int> numbers;
    for (const Telegram& t : sink.all()) {
        for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) {
            if (m["NR"].asInt() != 0) numbers.push_back(m["NR"].asInt());
        }
    }
    return numbers;
}

// The progress texts of the run, in order.
std::vector<std::string> progressTexts(vextest::TelegramSink& sink) {
    std::vector<std::string> texts;
    for (const Telegram& t : sink.all()) {
        for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) {
            if (m["NR"].asInt() == 0) texts.push_back(m["TXT"].asString());
        }
    }
    return texts;
}

std::vector<std::string> statusValues(vextest::TelegramSink& sink) {
    std::vector<std::string> values;
    for (const Telegram& t : sink.touching("$.EXP.STAS")) values.push_back(t.getInstructionValue(InstSet, "$.EXP.STAS").asString());
    return values;
}

Json::Value templateEntry(const std::string& file) {
    Json::Value t;
    t["ID"] = 1;
    t["PAFI"] = file;
    t["FIEX"] = ".csv";
    t["ENC"] = "UTF-8";
    t["FACT"] = 1.0;
    return t;
}

Json::Value measureEntry(long long id, const std::string& file, double size) {
    Json::Value m;
    m["ID"] = Json::Int64(id);
    m["FILE"] = file;
    m["SIZE"]["VAL"] = size;
    return m;
}

// Runs that end before any row is read: no database is needed.
class Outcomes : public ExportFixture {
protected:
    Outcomes() {
        writeFile(base + "/t.tpl", "fixed\r\n");
        Json::Value& r = document.getRootValue();
        r["EXP"]["TPL"].append(templateEntry(base + "/t.tpl"));
        r["MEM"]["MTAB"].append(measureEntry(1, "M1", 1.0));
    }
    // Starts the export and waits for its end.
    Message run(const std::string& body) {
        const Message answer = answerOf(post(body));
        EXPECT_TRUE(waitUntil([this] { return service.exportStateNow() == JV_Export::eStateEnded; }));
        service.stopExport();
        return answer;
    }
};

// Each way a run ends before it writes: its messages, the start answer,
// "$.EXP.STAS" 2 then 1, nothing left in the export folder, and the export
// descriptor back at -1 (descriptor 0 untouched).
TEST_F(Outcomes, Table) {
    const struct {
        const char* name;
        std::function<void()> setup;
        std::string body;
        std::vector<int> messages;
        int answered;
    } cases[] = {
        {"no destination id", [] {}, startBody(R"({"MTAB":{"ID":1}})"), {}, -1},
        {"no measure id", [] {}, startBody(R"({"DEST":{"ID":0}})"), {}, -1},
        {"measure not found", [] {}, startBody(9, 0), {950}, 950},
        {"destination not found", [] {}, startBody(1, 7), {951}, 951},
        {"too big for the limit",
         [this] {
             document.getRootValue()["MEM"]["MTAB"][0]["SIZE"]["VAL"] = 60.0;
             writeFile(stickFolder + "old.csv", "");
             fs::resize_file(stickFolder + "old.csv", static_cast<std::uintmax_t>(50 * JV_Export::kSizeUnit));
         },
         startBody(1, 0), {952}, 952},
        {"too big for the room",
         [this] { document.getRootValue()["MEM"]["MTAB"][0]["SIZE"]["VAL"] = 1e12; },
         startBody(1, 0), {952}, 952},
        {"template file missing", [this] { fs::remove(base + "/t.tpl"); }, startBody(1, 0), {1012}, 1012},
        {"folder cannot be made",
         [this] {
             writeFile(share + "/blocker", "");
             document.getRootValue()["EXP"]["DEST"][1]["UNC"] = "/blocker/exp/";
         },
         startBody(1, 1), {954, 1012}, -1},
        {"a link planted at the name",
         [this] { fs::create_symlink(base + "/outside.csv", shareFolder + "M1.csv"); },
         startBody(1, 1), {953, 1012}, -1},
    };
    const bool stdinOpen = ::fcntl(0, F_GETFD) != -1;
    for (const auto& c : cases) {
        fs::remove_all(stickFolder);
        fs::create_directories(stickFolder);
        {
            std::lock_guard<std::mutex> lock(document.getMutex());
            c.setup();
        }
        const std::set<std::string> before = filesIn(stickFolder);
        const std::set<std::string> shareBefore = filesIn(shareFolder);
        sink.clear();
        const Message answer = run(c.body);
        EXPECT_EQ(messageNumbers(sink), c.messages) << c.name;
        EXPECT_EQ(answer.number, c.answered) << c.name;
        EXPECT_EQ(statusValues(sink), (std::vector<std::string>{"2", "1"})) << c.name;
        EXPECT_EQ(filesIn(stickFolder), before) << c.name;
        EXPECT_EQ(filesIn(shareFolder), shareBefore) << c.name << ": only what the run made is removed";
        EXPECT_FALSE(fs::exists(base + "/outside.csv")) << c.name;
        EXPECT_EQ(service.exportFile, -1) << c.name;
        EXPECT_EQ(::fcntl(0, F_GETFD) != -1, stdinOpen) << c.name;
        // Restore what the case changed.
        std::lock_guard<std::mutex> lock(document.getMutex());
        Json::Value& r = document.getRootValue();
        r["MEM"]["MTAB"][0]["SIZE"]["VAL"] = 1.0;
        r["EXP"]["DEST"][1]["UNC"] = "/exp";
        writeFile(base + "/t.tpl", "fixed\r\n");
    }
    // A run without ids ends with one progress of 100 % and a fresh list.
    sink.clear();
    run(startBody(R"({"MTAB":{"ID":1}})"));
    const std::vector<std::string> progress = progressTexts(sink);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_NE(progress[0].find(" : 100 %"), std::string::npos) << progress[0];
    EXPECT_EQ(sink.touching("$.EXP.MTAB[]").size(), 1u);
}

// Recorded runs exported through the database facade into a share folder.
class Exports : public measuretest::MeasureDatabaseFixture<> {
protected:
    Exports() : share(root + "/share"), folder(share + "/exp/"), connection(&document) {
        fs::create_directories(folder);
        openDb();
    }
    ~Exports() override {
        service.stopExport();
        if (facade != nullptr) {
            facade->close();
            Singleton<JV_Database>::releaseInstance();
        }
    }

    // The recorded runs stay in the file; the facade takes it over.
    void openFacade(const std::string& templateText) {
        db.reset();
        writeFile(root + "/t.tpl", templateText);
        Json::Value& r = document.getRootValue();
        vextest::setDatabaseSettings(r, root, VEX_MASTER_DB_DIR);
        r["EXP"]["DEST"].append(destination(1, 3, share, "/exp", -1));
        r["EXP"]["TPL"].append(templateEntry(root + "/t.tpl"));
        if (!r["MEM"]["MTAB"].isArray()) r["MEM"]["MTAB"] = Json::Value(Json::arrayValue);
        facade = Singleton<JV_Database>::getInstance();
        facade->setMasterJSON(&document);
        facade->open();
        service.setMasterJSON(&document);
    }
    void listRun(long long id, const std::string& file, const std::vector<std::string>& adr,
                 const std::vector<std::string>& dim) {
        Json::Value m = measureEntry(id, file, 0.01);
        for (const std::string& a : adr) m["ADR"].append(a);
        for (const std::string& d : dim) m["DIM"].append(d);
        document.getRootValue()["MEM"]["MTAB"].append(m);
    }
    Message exportRun(long long id) {
        Sent s("POST", "/export", "", startBody(static_cast<int>(id), 1));
        type_pClientRequestResponse r = s.take();
        r->setConnection(&connection);
        service.measureExport(r);
        const Message answer = answerOf(s.answer());
        EXPECT_TRUE(clienttest::waitUntil([this] { return service.exportStateNow() == JV_Export::eStateEnded; }));
        service.stopExport();
        return answer;
    }

    std::string share;
    std::string folder;
    JSON::JSONObject document;
    clienttest::FakeConnection connection;
    vextest::FakeMountTable mounts;
    TestExport service;
    vextest::TelegramSink sink{service.sigTelegram};
    JV_Database* facade = nullptr;
};

const char* const kFixedTemplate = "Run;[%PATH($.MEM.MTAB[?(@.ID == %MEASUREID%)].FILE)%]\r\n";

// A description that would leave the folder or that a stick cannot store
// is exported under a safe name inside the export folder; a second export
// of the run gets the next number; files are 0644 and no work file stays.
TEST_F(Exports, HostileDescriptionGivesASafeNameInsideTheFolder) {
    openFacade(kFixedTemplate);
    listRun(5, "../../up:and\\away", {}, {});
    EXPECT_EQ(exportRun(5).number, -1);
    EXPECT_EQ(exportRun(5).number, -1);
    EXPECT_EQ(messageNumbers(sink), std::vector<int>{});
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{".._.._up_and_away.csv", ".._.._up_and_away_1.csv"}));
    EXPECT_EQ(filesIn(share), (std::set<std::string>{"exp"}));
    EXPECT_EQ(filesIn(root).count("up_and_away.csv"), 0u);
    struct stat st {};
    ASSERT_EQ(::stat((folder + ".._.._up_and_away.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(service.exportFile, -1);
    const std::map<std::string, Json::Value> listed = [this] {
        std::map<std::string, Json::Value> files;
        std::vector<Telegram> lists = sink.touching("$.EXP.MTAB[]");
        for (const Json::Value& e : lists.back().getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].asString() == "$.EXP.MTAB[]") files[e["VAL"]["FILE"].asString()] = e["VAL"];
        }
        return files;
    }();
    EXPECT_EQ(listed.size(), 2u);
}

// A recorded run of three channels whose middle channel has no value at
// 2000 ms, exported and compared byte for byte: the empty field stays.
TEST_F(Exports, RecordedRunByteForByte) {
    using measuretest::RunEntry;
    const std::vector<std::string> adr = {"M11", "M12", "M13"};
    const long long id = recordRun(adr, {RunEntry{1000, {Json::Value("1.25"), Json::Value("2"), Json::Value("3")}},
                                         RunEntry{2000, {Json::Value("1.5"), Json::Value(), Json::Value("4.5")}},
                                         RunEntry{3000, {Json::Value("-1"), Json::Value("0.5"), Json::Value("6")}}});
    ASSERT_GT(id, 0);
    openFacade("Measurement:;[%PATH($.MEM.MTAB[?(@.ID == %MEASUREID%)].FILE)%]\r\n"
               "[%EXPORTDATA(MEASUREHEADER,%MEASUREID%,QUANDREL)%]\r\n"
               "[%EXPORTDATA(MEASURETABLE,%MEASUREID%,QUANDREL)%]");
    listRun(id, "Boiler", adr, {"V", "V", "mA"});
    EXPECT_EQ(exportRun(id).number, -1);
    EXPECT_EQ(messageNumbers(sink), std::vector<int>{});
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"Boiler.csv"});
    EXPECT_EQ(readFile(folder + "Boiler.csv"),
              "Measurement:;\"Boiler\"\r\n"
              "\"DATE:\";\"TIME:\";\"M11 V\";\"M12 V\";\"M13 mA\"\r\n"
              "01.01.1970;00:00:01.000;1,25;2;3\r\n"
              "01.01.1970;00:00:02.000;1,5;;4,5\r\n"
              "01.01.1970;00:00:03.000;-1;0,5;6\r\n");
    const std::vector<std::string> progress = progressTexts(sink);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 1], "Export Boiler : 100 %");
    EXPECT_EQ(progress[progress.size() - 2], "Export Boiler : 100 %");
    EXPECT_EQ(service.exportFile, -1);
}

// A slot that fails on the last progress message fails the run (1012), but
// the export file was complete by then and stays.
TEST_F(Exports, FailureAfterTheFileIsCompleteKeepsIt) {
    openFacade(kFixedTemplate);
    listRun(5, "M1", {}, {});
    bool failed = false;
    boost::signals2::scoped_connection failing = service.sigTelegram.connect([&](type_pTelegram& t) {
        const Json::Value& m = t->getRootValue()["INST"]["MSG"]["VAL"][0];
        if (!failed && m.isObject() && m["TXT"].asString() == "Export M1 : 100 %" &&
            !fs::exists(folder + JV_Export::kWorkFileName)) {
            failed = true;
            throw std::runtime_error("dispatcher gone");
        }
    });
    exportRun(5);
    EXPECT_TRUE(failed);
    EXPECT_EQ(messageNumbers(sink), std::vector<int>{1012});
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"M1.csv"});
    EXPECT_EQ(service.exportFile, -1);
}

// An interruption while the template is expanded removes the raw file:
// the run ends (1002) without a message and leaves nothing.
TEST_F(Exports, InterruptionInTheTemplatePhaseLeavesNothing) {
    openFacade(kFixedTemplate);
    listRun(5, "M1", {}, {});
    boost::signals2::scoped_connection interrupting = service.sigTelegram.connect([&](type_pTelegram& t) {
        const Json::Value& m = t->getRootValue()["INST"]["MSG"]["VAL"][0];
        if (m.isObject() && m["TXT"].asString() == "Export M1 : 1 %") {
            EXPECT_TRUE(fs::exists(folder + "M1.csv")) << "the raw file is open";
            throw boost::thread_interrupted();
        }
    });
    exportRun(5);
    EXPECT_EQ(messageNumbers(sink), std::vector<int>{});
    EXPECT_EQ(service.exportStateNow(), JV_Export::eStateEnded);
    EXPECT_EQ(filesIn(folder), std::set<std::string>{});
    EXPECT_EQ(service.exportFile, -1);
}

}  // namespace
