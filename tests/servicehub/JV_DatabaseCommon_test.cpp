// The user database on real SQLite files made from the build's master copy:
// configuration, login with its answer, level and last-login update,
// passwords of both stored forms, and the login tokens.

#include "JV_DatabaseCommon.h"

#include "ExceptionLog.h"
#include "FakeClock.h"
#include "JsonText.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::ClientRequestResponse;
using TALVERON::HighLevelCommunication::JV_DatabaseCommon;
using TALVERON::HighLevelCommunication::PasswordHash;
using TALVERON::HighLevelCommunication::type_pClientRequestResponse;
namespace fs = boost::filesystem;

namespace {

const std::string kMaster = std::string(VEX_MASTER_DB_DIR) + "/users.db";
constexpr std::uint64_t kNow = 1700000000123;

type_pClientRequestResponse request(const std::string& body, const std::string& query = "") {
    return std::make_unique<ClientRequestResponse>("/login", query, body);
}

Json::Value vexoraSettings(const vextest::TempDir& dir) {
    Json::Value v;
    v["DATABASE"] = dir.file("db/vexora.db");
    v["MASTER"] = kMaster;
    v["TEMP"] = dir.file("db/vexora.clone.db");
    return v;
}

// The user database of one test: a working file made from the master copy
// with the users of the test, a master JSON whose user list names them, and
// the telegrams the database raises.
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
        db->sigTelegram.connect([this](type_pTelegram& t) { telegrams.push_back(*t); });
    }
    ~UserDatabase() override { db.reset(); }

    std::string working() const { return dir.file("db/vexora.db"); }

    // Stored as given; listed in the master JSON after the users before it.
    SQLInt addUser(const std::string& name, const std::string& stored, SQLInt role) {
        InsertStatement ins;
        ins.setTable("zq_tbl_USER_User");
        ins.addColumn("SUser", name);
        ins.addColumn("SPassword", stored);
        ins.addColumn("SHint", std::string());
        ins.addColumn("NRefGroupID", role);
        ins.addColumn("DTLastLogin", -1.0);
        file->insertStm(ins);
        const SQLInt id = file->lastInsertRowId();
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
    std::vector<Telegram> telegrams;
    PasswordHash hashes;
};

std::string withToken(std::string text, const std::string& token) {
    const std::size_t at = text.find("<T>");
    if (at != std::string::npos) text.replace(at, 3, token);
    return text;
}

TEST_F(UserDatabase, LoginBodies) {
    const SQLInt tech = addUser("tech", hashes.hash("Tech-Pw"), 2);
    const SQLInt admin = addUser("admin", hashes.hash("Admin-Pw1"), 1);
    const SQLInt guest = addUser("guest", hashes.hash("Guest-Pw"), 3);  // a role without rights
    openDb();
    const std::string adminAnswer =
        R"({"CLNT":{"US":{"ID":)" + std::to_string(admin) + R"(,"NAME":"admin"},"TOKN":<T>,)"
        R"("RIGT":{"DACT":{"AUT":true},"MEAS":{"AUT":true},"USMG":{"AUT":true}},"ROLE":{"ID":1,"T":"Administrator"}}})";
    const struct {
        const char* body;
        bool ok;
        int level;
        std::string answer;
    } cases[] = {
        {R"({"USER":"Admin","PASS":"Admin-Pw1"})", true, 0, adminAnswer},
        {R"({"USER":"ADMIN","PASS":"Admin-Pw1","LANG":"de"})", true, 0, adminAnswer},
        {R"({"USER":"tech","PASS":"Tech-Pw"})", true, 20,
         R"({"CLNT":{"US":{"ID":)" + std::to_string(tech) + R"(,"NAME":"tech"},"TOKN":<T>,)"
         R"("RIGT":{"DACT":{"AUT":true},"MEAS":{"AUT":true},"USMG":{"AUT":false}},"ROLE":{"ID":2,"T":"User"}}})"},
        {R"({"USER":"Guest","PASS":"Guest-Pw"})", true, 30,
         R"({"CLNT":{"US":{"ID":)" + std::to_string(guest) + R"(,"NAME":"guest"},"TOKN":<T>,"ROLE":{"ID":7,"T":"Guest"}}})"},
        {R"({"USER":"admin","PASS":"admin-pw1"})", false, 20, ""},  // passwords keep their case
        {R"({"USER":"admin","PASS":"Admin-Pw"})", false, 20, ""},
        {R"({"USER":"nobody","PASS":"Admin-Pw1"})", false, 20, ""},
        {R"({"USER":"admin"})", false, 20, ""},
        {R"({"PASS":"Admin-Pw1"})", false, 20, ""},
        {R"({"USER":"","PASS":"Admin-Pw1"})", false, 20, ""},
        {R"({"USER":"admin","PASS":""})", false, 20, ""},
        {R"({"USER":"admin","PASS":null})", false, 20, ""},
        {R"({"USER":"admin","PASS":12345})", false, 20, ""},
        {R"({"USER":["admin"],"PASS":"Admin-Pw1"})", false, 20, ""},
        {R"([{"USER":"admin","PASS":"Admin-Pw1"}])", false, 20, ""},
        {R"("admin")", false, 20, ""},
        {"USER=admin&PASS=Admin-Pw1", false, 20, ""},
        {R"({"USER":"admin","PASS":"Admin-Pw1")", false, 20, ""},
        {"", false, 20, ""},
    };
    for (const auto& c : cases) {
        const Login l = login(c.body);
        EXPECT_EQ(l.ok, c.ok) << c.body;
        EXPECT_EQ(l.level, c.level) << c.body;
        EXPECT_EQ(l.answer, withToken(c.answer, l.token)) << c.body;
        EXPECT_EQ(l.token.empty(), !c.ok) << c.body;
        if (c.ok) {
            Json::Value parsed;
            ASSERT_TRUE(JSON::parse(l.answer, parsed)) << l.answer;
            EXPECT_EQ(std::to_string(parsed["CLNT"]["TOKN"].asInt64()), l.token);
            EXPECT_TRUE(db->checkToken(const_cast<std::string&>(l.token)));
        }
    }
}

}  // namespace
