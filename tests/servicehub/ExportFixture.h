#pragma once
// The export service over two destination folders in a temporary folder:
// destination 0 a USB stick (DTYP 2, "/export/" below the stick, MSIZ 100)
// and destination 1 a share (DTYP 3, UNC "/exp" without a final "/", no
// limit). The document is the requesting connection's master JSON; the
// service's telegrams are kept in `sink`.

#include "ClientFixture.h"
#include "ComTaskProbe.h"
#include "FakeMountTable.h"
#include "JV_Export.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>

namespace exporttest {

using namespace clienttest;
namespace fs = boost::filesystem;

// The protected parts the tests drive or read.
class TestExport : public JV_Export {
public:
    using JV_Export::bCloseExportFile;
    using JV_Export::convertEncoding;
    using JV_Export::encoding;
    using JV_Export::exportFile;
    using JV_Export::exportState;
    using JV_Export::parserOutput;
    using JV_Export::runBody;
    using JV_Export::vRaiseExportMessage;
    using JV_Export::vReportStartChecked;
    using JV_Export::vSetExportFileName;
};

inline Json::Value destination(int id, int type, const std::string& demo, const std::string& unc, int msiz) {
    Json::Value d;
    d["ID"] = id;
    d["DTYP"] = type;
    d["DEMO"] = demo;
    if (type == 2) d["DEPA"] = "/dev/sdz";
    d["UNC"] = unc;
    d["MSIZ"] = msiz;
    return d;
}

// The second number and the text of an answer that holds one message (the
// first is 0 in "Export is running"); -1 otherwise.
inline Message answerOf(const std::string& body) {
    Json::Value root;
    Message m;
    if (!JSON::parse(body, root) || !root.isObject()) return m;
    const Json::Value& msg = root["INST"]["MSG"]["VAL"][0];
    if (!msg.isObject()) return m;
    m.number = msg["NR2"].asInt();
    m.text = msg["TXT"].asString();
    return m;
}

// A POST /export body with one GET of "$.EXP.MTAB" whose "VAL" is `value` (JSON text).
inline std::string startBody(const std::string& value) {
    return R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":"$.EXP.MTAB"},"VAL":)" + value + "}]}}}";
}
inline std::string startBody(int measure, int dest) {
    return startBody(R"({"MTAB":{"ID":)" + std::to_string(measure) + R"(},"DEST":{"ID":)" + std::to_string(dest) +
                     "}}");
}
// A body with one DEL of "$.EXP.MTAB" whose "VAL"."ID" is `ids` (JSON text).
inline std::string deleteBody(const std::string& ids) {
    return R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":"$.EXP.MTAB"},"MODE":0,"VAL":{"ID":)" + ids + "}}]}}}";
}

class ExportFixture : public ::testing::Test {
protected:
    ExportFixture()
        : base(fs::canonical(dir.path()).string()),
          stick(base + "/stick"),
          share(base + "/share"),
          stickFolder(stick + "/export/"),
          shareFolder(share + "/exp/"),
          connection(&document) {
        fs::create_directories(stickFolder);
        fs::create_directories(shareFolder);
        Json::Value& r = document.getRootValue();
        r["EXP"]["DEST"].append(destination(0, 2, stick, "/export/", 100));
        r["EXP"]["DEST"].append(destination(1, 3, share, "/exp", -1));
        r["EXP"]["MTAB"] = Json::Value(Json::arrayValue);
        service.setMasterJSON(&document);
    }
    ~ExportFixture() override { service.stopExport(); }

    // Adds a stored-export entry to the document.
    void listEntry(int id, const std::string& file, int dest) {
        Json::Value e;
        e["ID"] = id;
        e["FILE"] = file;
        e["DEST"]["ID"] = dest;
        std::lock_guard<std::mutex> lock(document.getMutex());
        document.getRootValue()["EXP"]["MTAB"].append(e);
    }

    // POST /export with the body on the fixture's connection; the answer body.
    std::string post(const std::string& body, const std::string& query = "") {
        Sent s("POST", "/export", query, body);
        type_pClientRequestResponse r = s.take();
        r->setConnection(&connection);
        service.measureExport(r);
        return s.answer();
    }

    // The newest export list: file name -> entry.
    std::map<std::string, Json::Value> listed() {
        std::map<std::string, Json::Value> files;
        std::vector<Telegram> lists = sink.touching("$.EXP.MTAB[]");
        if (lists.empty()) return files;
        for (const Json::Value& e : lists.back().getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].asString() == "$.EXP.MTAB[]") files[e["VAL"]["FILE"].asString()] = e["VAL"];
        }
        return files;
    }

    vextest::FakeMountTable mounts;
    vextest::TempDir dir;
    std::string base;
    std::string stick;
    std::string share;
    std::string stickFolder;
    std::string shareFolder;
    JSON::JSONObject document;
    FakeConnection connection;
    TestExport service;
    vextest::TelegramSink sink{service.sigTelegram};
};

}  // namespace exporttest
