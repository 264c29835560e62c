#pragma once
// Clients for one test: the database facade (Singleton<JV_Database>) over
// real SQLite files with an administrator and a user, a device connection
// that keeps what it is sent, and helpers to send requests and read the
// answers.

#include "Client.h"
#include "Connection.h"
#include "DatabaseSettings.h"
#include "FakeRequest.h"
#include "JV_Database.h"
#include "JsonText.h"
#include "PasswordHash.h"
#include "Singleton.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clienttest {

using namespace TALVERON;
using namespace TALVERON::HighLevelCommunication;
using vextest::FakeRequest;

const char* const kAdminPassword = "Adm1n-secret";
const char* const kUserPassword = "Us3r-secret";

inline std::string loginBody(const std::string& user, const std::string& password) {
    return R"({"USER":")" + user + R"(","PASS":")" + password + R"("})";
}

// True once `done` holds; false after 20 s.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The number and text of an answer that holds one message; -1 otherwise.
struct Message {
    int number = -1;
    std::string text;
};
inline Message messageOf(const std::string& body) {
    Json::Value root;
    Message m;
    if (!JSON::parse(body, root) || !root.isObject()) return m;
    const Json::Value& msg = root["INST"]["MSG"]["VAL"][0];
    if (!msg.isObject()) return m;
    m.number = msg["NR"].asInt();
    m.text = msg["TXT"].asString();
    return m;
}

// Keeps what it is sent; the master JSON is the test's document.
class FakeConnection : public Connection {
public:
    explicit FakeConnection(JSON::JSONObject* master) { ptMasterJSON = master; }
    void open() override {}
    void close() override {}
    bool isOpen() override { return true; }
    void reOpen() override {}
    void send(type_pTelegram& telegram) override {
        std::lock_guard<std::mutex> lock(mtxSent);
        sent.push_back(*telegram);
        telegram.reset();
    }
    std::vector<Telegram> sentTelegrams() {
        std::lock_guard<std::mutex> lock(mtxSent);
        return sent;
    }

private:
    std::mutex mtxSent;
    std::vector<Telegram> sent;
};

// A request on its way: the test keeps the fake to read the answer.
class Sent {
public:
    Sent(const std::string& method, const std::string& path, const std::string& query = "",
         const std::string& body = "", const std::string& address = "127.0.0.1")
        : fake(std::make_unique<FakeRequest>(method, path, query, body, address)) {}
    type_pClientRequestResponse take() { return fake->take(); }
    bool finished() const { return fake->finished(); }
    // The body once the request is finished; "" when it never is.
    std::string answer() const {
        if (!waitUntil([this] { return fake->finished(); })) return "";
        return fake->body();
    }
    Message message() const { return messageOf(answer()); }
    FakeRequest& request() { return *fake; }

private:
    std::unique_ptr<FakeRequest> fake;
};

inline void handTo(Client& client, Sent& sent) {
    type_pClientRequestResponse r = sent.take();
    client.requestReceived(r);
}

// The facade opened on files in a temporary folder; the document is also
// the connection's master JSON, ready ("SERV.STAT.RDY.VAL" true).
class ClientFixture : public ::testing::Test {
protected:
    ClientFixture() : root(boost::filesystem::canonical(dir.path()).string()), connection(&document) {
        Json::Value& r = document.getRootValue();
        vextest::setDatabaseSettings(r, root, VEX_MASTER_DB_DIR);
        r["USMG"]["USLI"] = Json::Value(Json::arrayValue);
        r["SERV"]["STAT"]["RDY"]["VAL"] = true;

        database = Singleton<JV_Database>::getInstance();
        database->setMasterJSON(&document);
        database->open();
        addUser("admin", kAdminPassword, 1);
        addUser("user", kUserPassword, 2);
    }
    ~ClientFixture() override { Singleton<JV_Database>::releaseInstance(); }

    void setReady(const Json::Value& ready) {
        std::lock_guard<std::mutex> lock(document.getMutex());
        document.getRootValue()["SERV"]["STAT"]["RDY"]["VAL"] = ready;
    }

    // The token of a login answer; "" without one.
    static std::string tokenOf(const std::string& answer) {
        Json::Value root;
        if (!JSON::parse(answer, root) || !root.isObject() || !root["CLNT"]["TOKN"].isIntegral()) return "";
        return std::to_string(root["CLNT"]["TOKN"].asInt64());
    }

    bool issued(std::string token) { return database->checkToken(token); }

    vextest::TempDir dir;
    std::string root;
    JSON::JSONObject document;
    FakeConnection connection;
    JV_Database* database = nullptr;

private:
    void addUser(const std::string& name, const std::string& password, Database::SQLInt group) {
        Database::SQLite file(root + "/work/vexora.db");
        file.openConnection();
        Database::InsertStatement ins;
        ins.setTable("zq_tbl_USER_User");
        ins.addColumn("SUser", name);
        ins.addColumn("SPassword", PasswordHash().hash(password));
        ins.addColumn("SHint", std::string());
        ins.addColumn("NRefGroupID", group);
        ins.addColumn("DTLastLogin", -1.0);
        file.insertStm(ins);
        Json::Value entry;
        entry["NAME"] = name;
        entry["ID"] = Json::Int64(file.lastInsertRowId());
        entry["LAST"]["DU"] = -1;
        std::lock_guard<std::mutex> lock(document.getMutex());
        document.getRootValue()["USMG"]["USLI"].append(entry);
    }
};

}  // namespace clienttest
