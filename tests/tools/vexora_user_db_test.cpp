// The tool that makes a box's user database: one administrator with the
// administration right, the password hashed; nothing replaced, nothing half made.

#include "PasswordHash.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::PasswordHash;

namespace {

const std::string kMaster = std::string(VEX_MASTER_DB_DIR) + "/users.db";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

ToolRun runTool(const vextest::TempDir& dir, const std::vector<std::string>& args) {
    std::string command = VEX_USER_DB_TOOL;
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>" + quoted(dir.file("stderr"));
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = vextest::readFile(dir.file("stderr"));
    return run;
}

struct Admin {
    std::string name;
    std::string stored;
    std::string right;
    SQLInt users = 0;
};

Admin readAdmin(const std::string& path) {
    SQLite db(path);
    db.openConnection();
    Admin a;
    a.users = db.executeQuery("SELECT NUserID FROM zq_tbl_USER_User").size();
    const ResultSet r = db.executeQuery(
        "SELECT u.SUser, u.SPassword, r.SValue FROM zq_tbl_USER_User u JOIN zq_tbl_USER_MD_Right r "
        "ON r.NRefGroupID = u.NRefGroupID WHERE r.SKey = 'USMG'");
    if (!r.empty()) {
        a.name = r.getText(0, "SUser");
        a.stored = r.getText(0, "SPassword");
        a.right = r.getText(0, "SValue");
    }
    return a;
}

TEST(VexoraUserDb, GivenPasswordIsStoredHashedForTheAdministrator) {
    vextest::TempDir dir;
    const ToolRun run = runTool(dir, {kMaster, dir.file("users.db"), "Erst-Passwort 1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");  // a given password is not echoed
    const Admin a = readAdmin(dir.file("users.db"));
    EXPECT_EQ(a.users, 1);
    EXPECT_EQ(a.name, "admin");
    EXPECT_EQ(a.right, "true");
    EXPECT_FALSE(PasswordHash::needsRehash(a.stored)) << a.stored;
    EXPECT_TRUE(PasswordHash().verify("Erst-Passwort 1", a.stored));
    EXPECT_FALSE(boost::filesystem::exists(dir.file("users.db.part")));
}

TEST(VexoraUserDb, GeneratedPasswordIsPrintedOnceAndDiffersEachTime) {
    vextest::TempDir dir;
    std::vector<std::string> passwords;
    for (const char* name : {"a.db", "b.db"}) {
        const ToolRun run = runTool(dir, {kMaster, dir.file(name)});
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.out, m, std::regex("administrator admin, password: ([A-Za-z0-9]{20})\n")))
            << run.out;
        passwords.push_back(m[1]);
        EXPECT_TRUE(PasswordHash().verify(m[1], readAdmin(dir.file(name)).stored));
    }
    EXPECT_NE(passwords[0], passwords[1]);
}

TEST(VexoraUserDb, RefusesWithoutLeavingAFile) {
    vextest::TempDir dir;
    // A master copy without the administration right.
    const std::string noAdmin = dir.file("noadmin.db");
    boost::filesystem::copy_file(kMaster, noAdmin);
    {
        SQLite db(noAdmin);
        db.openConnection();
        db.executeStm("DELETE FROM zq_tbl_USER_MD_Right WHERE SKey = 'USMG' AND SValue = 'true'");
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no output named", {kMaster}, 2},
        {"empty password", {kMaster, dir.file("out.db"), ""}, 2},
        {"master missing", {dir.file("missing.db"), dir.file("out.db"), "pw"}, 1},
        {"master is a folder", {dir.path(), dir.file("out.db"), "pw"}, 1},
        {"no administrator role", {noAdmin, dir.file("out.db"), "pw"}, 1},
        {"output folder missing", {kMaster, dir.file("none/out.db"), "pw"}, 1},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_NE(run.err, "") << c.what;
        EXPECT_FALSE(boost::filesystem::exists(dir.file("out.db"))) << c.what;
        EXPECT_FALSE(boost::filesystem::exists(dir.file("out.db.part"))) << c.what;
    }
}

TEST(VexoraUserDb, AnExistingUserDatabaseIsKept) {
    vextest::TempDir dir;
    const std::string users = dir.file("users.db");
    ASSERT_EQ(runTool(dir, {kMaster, users, "first"}).status, 0);
    const std::string before = vextest::readFile(users);
    const ToolRun again = runTool(dir, {kMaster, users, "second"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
    EXPECT_EQ(vextest::readFile(users), before);
    EXPECT_TRUE(PasswordHash().verify("first", readAdmin(users).stored));
}

}  // namespace
