#include "MasterJSON.h"

#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"
#include "Telegram.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>

namespace {

namespace fs = boost::filesystem;
using TALVERON::Logger;
using TALVERON::HighLevelCommunication::MasterJSON;

const char* const kMasterFile = R"({
  "INI": {
    "CONFIG": {
      "MAXMEM": 1000,
      "LOGFILE": {"LOGPATH": "@LOGS@", "LOGNAME": "box", "LOGEXT": "log", "LOGLEVEL": 0},
      "CONNECTION": {"CONNECTION_HWPATH": "/dev/ttymxc1", "CONNECTION_GA": 0, "CONNECTION_TR": false}
    },
    "DTBS": {
      "MEM": {"DATABASE": {"DEST": {"IDX": 0}, "FILE": "m.db"}, "DEST": [{"MSIZ": 1}, {"MSIZ": 2, "FILE": "x"}]},
      "VEXORA": {"PASSWORDKEY": "K"}
    }
  },
  "DATA": {"GCT": 0}
})";

// The service over a document loaded from its file in a folder of its
// own; the log goes to a file of the document's log settings, at trace
// level, so a level change keeps the file.
struct MasterJSONService : ::testing::Test {
    vextest::TempDir dir;
    std::string folder = dir.file("box");
    std::string file = folder + "/master.json";
    std::string original;
    TALVERON::JSON::JSONObject document;

    MasterJSONService() {
        fs::create_directories(folder);
        original = kMasterFile;
        original.replace(original.find("@LOGS@"), 6, dir.file("logs"));
        vextest::writeFile(file, original);
        document.loadFromFile(file);
        Logger::Instance().configure(root()["INI"]["CONFIG"]["LOGFILE"]);
    }
    ~MasterJSONService() override { Logger::Instance().reset(); }

    const Json::Value& root() { return static_cast<const TALVERON::JSON::JSONObject&>(document).getRootValue(); }
    std::string log() {
        Logger::Instance().ForceFlushLog();
        return vextest::readFile(dir.file("logs") + "/box.log");
    }
    bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
    Json::Value saved() {
        Json::Value out;
        EXPECT_TRUE(TALVERON::JSON::parse(vextest::readFile(file), out));
        return out;
    }
    static Json::Value body(const std::vector<std::pair<std::string, Json::Value>>& sets) {
        TALVERON::Telegram telegram;
        for (const auto& [path, value] : sets) {
            telegram.addInstructiontoTelegram(TALVERON::InstSet, path, TALVERON::JSON::toText(value), 0);
        }
        return telegram.getRootValue();
    }
};

// Which "$.INI" entries may change the document; the others are dropped
// from the body and logged.
TEST_F(MasterJSONService, OnlyTheListedIniPathsChange) {
    MasterJSON service(document, "");
    struct Case {
        const char* path;
        bool applied;
    };
    const Case cases[] = {
        {"$.INI.CONFIG.LOGFILE.LOGLEVEL", true},
        {"$.INI.CONFIG.CONNECTION.CONNECTION_GA", true},
        {"$.INI.CONFIG.CONNECTION.CONNECTION_TR", true},
        {"$.INI.DTBS.MEM.DATABASE.DEST.IDX", true},
        {"$.INI.DTBS.MEM.DEST[0].MSIZ", true},
        {"$.INI.DTBS.MEM.DEST[1].MSIZ", true},
        {"$.INI.DTBS.MEM.DEST[01].MSIZ", false},  // the same node, not written plainly
        {"$.INI.DTBS.MEM.DEST[1].FILE", false},
        {"$.INI.DTBS.MEM.DATABASE.FILE", false},
        {"$.INI.CONFIG.MAXMEM", false},
        {"$.INI.CONFIG.CONNECTION.CONNECTION_HWPATH", false},
        {"$.INI.CONFIG.LOGFILE.LOGPATH", false},
        {"$.INI.CONFIG.LOGFILE", false},
        {"$.INI.DTBS.VEXORA.PASSWORDKEY", false},
        {"$.INI", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MasterJSON::isSavedIniPath(c.path), c.applied);
        const Json::Value before = root();
        Json::Value telegram = body({{c.path, 1}});
        service.modifyMasterJSON(telegram);
        std::vector<const Json::Value*> found;
        TALVERON::JSON::JsonPath::Parse(root(), c.path, &found, nullptr);
        if (c.applied) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(*found[0], Json::Value(1));
        } else {
            EXPECT_EQ(root(), before);
            EXPECT_TRUE(logged(std::string("INI entry refused, not applied: ") + c.path));
        }
    }
}

// A refused entry leaves the rest of the body, in its order.
TEST_F(MasterJSONService, TheRestOfABodyWithARefusedEntryApplies) {
    MasterJSON service(document, "");
    Json::Value telegram = body({{"$.DATA.GCT", 2}, {"$.INI.CONFIG.MAXMEM", 5}, {"$.DATA.GCT", 3}});
    Json::Value& del = telegram["INST"]["DEL"]["VAL"][3];
    del["DEST"]["PATH"] = "$.INI.CONFIG.CONNECTION";
    del["MODE"] = 0;
    service.modifyMasterJSON(telegram);
    EXPECT_EQ(root()["DATA"]["GCT"], Json::Value(3));
    EXPECT_EQ(root()["INI"]["CONFIG"]["MAXMEM"], Json::Value(1000));
    EXPECT_TRUE(root()["INI"]["CONFIG"]["CONNECTION"].isObject());
    // A replaced root would replace the INI section too.
    Json::Value whole = body({{"$", Json::Value(Json::objectValue)}});
    service.modifyMasterJSON(whole);
    EXPECT_EQ(root()["INI"]["CONFIG"]["MAXMEM"], Json::Value(1000));
}

TEST_F(MasterJSONService, ABodyTheApplierRefusesIsLoggedNotRaised) {
    MasterJSON service(document, file);
    const Json::Value before = root();
    Json::Value telegram = body({{"$.DATA.GCT", 2}, {"$.DATA.G[*].ADR", 1}});
    EXPECT_NO_THROW(service.modifyMasterJSON(telegram));
    EXPECT_EQ(root(), before);
    EXPECT_TRUE(logged("body refused"));
}

// The file keeps what it had except the listed paths the body changed:
// neither a refused entry nor the document's other state reach it.
TEST_F(MasterJSONService, OnlyChangedListedPathsAreSaved) {
    MasterJSON service(document, file);
    {
        std::lock_guard<std::mutex> lock(document.getMutex());
        document.getRootValue()["INI"]["CONFIG"]["MAXMEM"] = 7;  // in memory only
        document.getRootValue()["DATA"]["GCT"] = 3;
    }
    Json::Value telegram = body({{"$.INI.CONFIG.CONNECTION.CONNECTION_GA", 7},
                                 {"$.INI.DTBS.MEM.DEST[1].MSIZ", 9},
                                 {"$.INI.DTBS.VEXORA.PASSWORDKEY", "stolen"},
                                 {"$.DATA.GCT", 4}});
    service.modifyMasterJSON(telegram);

    Json::Value expected;
    ASSERT_TRUE(TALVERON::JSON::parse(original, expected));
    expected["INI"]["CONFIG"]["CONNECTION"]["CONNECTION_GA"] = 7;
    expected["INI"]["DTBS"]["MEM"]["DEST"][1]["MSIZ"] = 9;
    EXPECT_EQ(saved(), expected);
    EXPECT_TRUE(logged("INI was changed: $.INI.CONFIG.CONNECTION.CONNECTION_GA"));
    EXPECT_TRUE(logged("INI was changed: $.INI.DTBS.MEM.DEST[1].MSIZ"));
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

// A save that cannot be done is logged; the file is the old one, whole,
// and the document keeps the change.
TEST_F(MasterJSONService, AFailedSaveLeavesTheOldFile) {
    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
    };
    const std::string away = folder + ".away";
    const Case cases[] = {
        {"the folder is a regular file",
         [&] {
             fs::rename(folder, away);
             vextest::writeFile(folder, "not a folder");
         },
         [&] {
             fs::remove(folder);
             fs::rename(away, folder);
         }},
        {"the temporary file's name is taken by a folder", [&] { fs::create_directory(file + ".tmp"); },
         [&] { fs::remove(file + ".tmp"); }},
    };
    MasterJSON service(document, file);
    int ga = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        Json::Value telegram = body({{"$.INI.CONFIG.CONNECTION.CONNECTION_GA", ++ga}});
        EXPECT_NO_THROW(service.modifyMasterJSON(telegram));
        c.mendIt();
        EXPECT_EQ(vextest::readFile(file), original);
        EXPECT_EQ(root()["INI"]["CONFIG"]["CONNECTION"]["CONNECTION_GA"], Json::Value(ga));
        EXPECT_TRUE(logged("MasterJSON::vSaveIni() failed"));
    }
}

TEST_F(MasterJSONService, ALogLevelChangeTakesEffectAtOnceAndIsSaved) {
    MasterJSON service(document, file);
    Json::Value telegram = body({{"$.INI.CONFIG.LOGFILE.LOGLEVEL", 4}});
    service.modifyMasterJSON(telegram);
    EXPECT_EQ(Logger::Instance().getLevel(), 4);
    Logger::Instance().Log("below the level", 3);
    Logger::Instance().Log("at the level", 4);
    EXPECT_FALSE(logged("below the level"));
    EXPECT_TRUE(logged("at the level"));
    EXPECT_EQ(saved()["INI"]["CONFIG"]["LOGFILE"]["LOGLEVEL"], Json::Value(4));
}

}  // namespace
