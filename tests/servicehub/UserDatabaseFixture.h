#pragma once
// A user database for one test: a working file made from the build's master
// copy with the users the test adds, a master JSON whose user list names
// them, and the telegrams the database raises.

#include "JV_DatabaseCommon.h"

#include "FakeClock.h"
#include "FakeRequest.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usertest {

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::ClientRequestResponse;
using TALVERON::HighLevelCommunication::JV_DatabaseCommon;
using TALVERON::HighLevelCommunication::PasswordHash;
using TALVERON::HighLevelCommunication::type_pClientRequestResponse;
namespace fs = boost::filesystem;

inline const std::string kMaster = std::string(VEX_MASTER_DB_DIR) + "/users.db";
constexpr std::uint64_t kNow = 1700000000123;

inline type_pClientRequestResponse request(const std::string& body, const std::string& query = "") {
    return vextest::FakeRequest("POST", "/login", query, body).take();
}

inline Json::Value vexoraSettings(const vextest::TempDir& dir) {
    Json::Value v;
    v["DATABASE"] = dir.file("db/vexora.db");
    v["MASTER"] = kMaster;
    v["TEMP"] = dir.file("db/vexora.clone.db");
    return v;
}

class UserDatabase : public ::testing::Test {
protected:
    UserDatabase() : clock(std::make_shared<vextest::FakeClock>(kNow)) {
        setDefaultClock(clock);
        db = std::make_unique<JV_DatabaseCommon>();
        setDefaultClock(nullptr);
        Json::Value& root = master.getRootValue();
        root["INI"]["DTBS"]["MEM"]["CHECKCYLCE"] = 10;
        root["INI"]["DTBS"]["VEXORA"] = vexoraSettings(dir);
        root["USMG"]["USLI"] = Json::Value(Json::arrayValue);
        fs::create_directories(dir.file("db"));
        fs::copy_file(kMaster, working());
        file = std::make_unique<SQLite>(working());
        file->openConnection();
        file->executeStm("INSERT INTO zq_tbl_USER_MD_Group (NGroupID, SGroup, NLangID, NGroupLevel) "
                         "VALUES (3, 'Guest', 7, 30)");
        db->sigTelegram.connect([this](type_pTelegram& t) {
            std::lock_guard<std::mutex> lock(mtxTelegrams);
            telegrams.push_back(*t);
        });
    }
    ~UserDatabase() override { db.reset(); }

    std::string working() const { return dir.file("db/vexora.db"); }

    // Stored as given; listed in the master JSON after the users before it.
    // After openDb through a connection of its own.
    SQLInt addUser(const std::string& name, const std::string& stored, SQLInt role) {
        std::unique_ptr<SQLite> own;
        SQLite* target = file.get();
        if (target == nullptr) {
            own = std::make_unique<SQLite>(working());
            own->openConnection();
            target = own.get();
        }
        InsertStatement ins;
        ins.setTable("zq_tbl_USER_User");
        ins.addColumn("SUser", name);
        ins.addColumn("SPassword", stored);
        ins.addColumn("SHint", std::string());
        ins.addColumn("NRefGroupID", role);
        ins.addColumn("DTLastLogin", -1.0);
        target->insertStm(ins);
        const SQLInt id = target->lastInsertRowId();
        Json::Value entry;
        entry["NAME"] = name;
        entry["ID"] = Json::Int64(id);
        entry["LAST"]["DU"] = -1;
        master.getRootValue()["USMG"]["USLI"].append(entry);
        return id;
    }

    void openDb() {
        file.reset();  // the tests' own connection is done
        db->setMasterJSON(&master);
        db->open();
        // The user and role lists every open publishes.
        std::lock_guard<std::mutex> lock(mtxTelegrams);
        opened.swap(telegrams);
        telegrams.clear();
    }

    struct Login {
        bool ok = false;
        std::string token;
        int level = -1;
        std::string answer;
    };
    Login login(const std::string& body) {
        Login l;
        auto r = request(body);
        l.ok = db->login(r, l.token, l.level, l.answer);
        return l;
    }

    Json::Value userRow(SQLInt id) {
        SQLite check(working());
        check.openConnection();
        const ResultSet r = check.executeQuery("SELECT SPassword, DTLastLogin FROM zq_tbl_USER_User WHERE NUserID = " +
                                               std::to_string(id));
        Json::Value row;
        row["SPassword"] = r.getText(0, "SPassword");
        row["DTLastLogin"] = r.getReal(0, "DTLastLogin");
        return row;
    }

    vextest::TempDir dir;
    std::shared_ptr<vextest::FakeClock> clock;
    JSON::JSONObject master;
    std::unique_ptr<JV_DatabaseCommon> db;
    std::unique_ptr<SQLite> file;
    std::mutex mtxTelegrams;
    std::vector<Telegram> telegrams;  // under mtxTelegrams while threads run
    std::vector<Telegram> opened;     // what the last openDb published
    PasswordHash hashes;
};

}  // namespace usertest
