#include "JsonText.h"
#include "Logger.h"
#include "MsgGenerator.h"
#include "TempDir.h"
#include "Telegram.h"

#include <gtest/gtest.h>

using TALVERON::Telegram;

namespace {

std::string text(const Json::Value& v) { return TALVERON::JSON::toText(v); }

TEST(Telegram, WordsOfTheConstructorsAndInit) {
    Telegram plain;
    EXPECT_EQ(plain.getID(), 0);
    EXPECT_EQ(plain.sdwFirstWord, 0);
    EXPECT_EQ(plain.sdwDestination, 0);
    EXPECT_EQ(plain.sdwThirdWord, 0);
    EXPECT_EQ(plain.sdwLevel, 20);

    std::string body = R"({"INST":{"SET":{"VAL":[]}}})";
    Telegram fromTemplate(body);
    EXPECT_EQ(fromTemplate.sdwFirstWord, 1);
    EXPECT_EQ(fromTemplate.sdwLevel, 20);
    fromTemplate.sdwDestination = 3;
    fromTemplate.setID(9);
    fromTemplate.init();
    EXPECT_EQ(fromTemplate.getID(), 0);
    EXPECT_EQ(fromTemplate.sdwFirstWord, 0);
    EXPECT_EQ(fromTemplate.sdwDestination, 0);
    EXPECT_EQ(text(fromTemplate.getRootValue()["INST"]["SET"]), R"({"VAL":[]})");
}

TEST(Telegram, SetIdMirrorsIntoCid) {
    Telegram t;
    t.setID(0x1234);
    EXPECT_EQ(t.getID(), 0x1234);
    EXPECT_EQ(t.getRootValue()["INST"]["CID"], 0x1234);
}

TEST(Telegram, AddInstructionKeepsOneRunningCountAcrossSetAndDel) {
    Telegram t;
    t.addInstructiontoTelegram(3, "$.L[]", "", 0);
    t.addInstructiontoTelegram(2, "$.L[]", "1", 0);
    t.addInstructiontoTelegram(2, "$.S", "plain text", 0);
    t.addInstructiontoTelegram(2, "$.O", R"({"A":[1]})", 0);
    t.addInstructiontoTelegram(1, "$.DATA.G[*]", "", 0);
    const Json::Value& inst = t.getRootValue()["INST"];
    EXPECT_EQ(text(inst["DEL"]["VAL"]), R"([{"DEST":{"PATH":"$.L[]"},"MODE":0}])");
    EXPECT_EQ(text(inst["SET"]["VAL"]),
              R"([null,{"DEST":{"PATH":"$.L[]"},"MODE":0,"VAL":1},)"
              R"({"DEST":{"PATH":"$.S"},"MODE":0,"VAL":"plain text"},)"
              R"({"DEST":{"PATH":"$.O"},"MODE":0,"VAL":{"A":[1]}}])");
    EXPECT_EQ(text(inst["GET"]["VAL"]), R"([{"DEST":{"PATH":"$.DATA.G[*]"}}])");

    TALVERON::JSON::JSONObject doc(R"({"L":[5,6]})");
    TALVERON::JSON::JSONObject::modifyByInstruction(doc, t, nullptr);
    EXPECT_EQ(text(doc.getRootValue()), R"({"L":[1],"O":{"A":[1]},"S":"plain text"})");
}

TEST(Telegram, GetInstructionValue) {
    Telegram t;
    t.addInstructiontoTelegram(2, "$.EXP.STAS", "1", 0);
    t.addInstructiontoTelegram(3, "$.X", "", 1);
    EXPECT_EQ(t.getInstructionValue(2, "$.EXP.STAS"), 1);
    EXPECT_TRUE(t.getInstructionValue(2, "$.NONE").isNull());
    EXPECT_TRUE(t.getInstructionValue(3, "$.X").isNull());  // DEL entries hold no value
    Json::Value* entry = t.getInstructionValueRef(3, "$.X");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ((*entry)["MODE"], 1);
    EXPECT_EQ(t.getInstructionValueRef(2, "$.X"), nullptr);
    EXPECT_EQ(t.getInstructionValueRef(1, "$.X"), nullptr);

    // A request's GET entry carries its parameters in "VAL".
    std::string body = R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":"$.MEM.MTAB"},"VAL":{"ID":7}}]}}})";
    Telegram request;
    ASSERT_TRUE(request.setRepresentation(body));
    EXPECT_EQ(request.getInstructionValue(1, "$.MEM.MTAB")["ID"], 7);
    EXPECT_TRUE(request.getInstructionValue(2, "$.MEM.MTAB").isNull());
    EXPECT_TRUE(request.getInstructionValue(4, "$.MEM.MTAB").isNull());
}

TEST(Telegram, MessageTelegram) {
    auto t = Telegram::generateMsgTelegram(1, 2, 1039, 1039, "Memory low", TALVERON::MsgTypDialog,
                                           TALVERON::MsgIconNone, TALVERON::MsgSevWarning, -1);
    EXPECT_EQ(t->sdwFirstWord, 1);
    EXPECT_EQ(t->sdwDestination, 2);
    EXPECT_EQ(t->sdwLevel, 20);
    EXPECT_EQ(text(t->getRootValue()),
              R"({"INST":{"MSG":{"VAL":[{"BTN":[],"ICON":0,"NR":1039,"NR2":1039,"SEV":3,"TOUT":-1,"TXT":"Memory low","TYP":1}]}}})");

    const std::string oneButton = TALVERON::MsgGenerator(957, 957, "No Valid Token", TALVERON::MsgTypDialog,
                                                         TALVERON::MsgIconNone, TALVERON::MsgSevDebug, -1)
                                      .getMsgTextoneButton(0, "OK", 2);
    Telegram m;
    m.addInstructiontoTelegram(4, "", oneButton, 0);
    EXPECT_EQ(text(m.getRootValue()["INST"]["MSG"]["VAL"][0]["BTN"]), R"([{"ID":0,"RET":2,"TXT":"OK"}])");
}

TEST(Telegram, DumpNeverWritesSecrets) {
    vextest::TempDir dir;
    Json::Value cfg;
    cfg["LOGPATH"] = dir.path();
    cfg["LOGNAME"] = "dump";
    cfg["LOGEXT"] = "log";
    cfg["LOGLEVEL"] = 0;
    TALVERON::Logger::Instance().configure(cfg);

    std::string body = R"({"INST":{"SET":{"VAL":[
        {"DEST":{"PATH":"$.USER.PASS"},"MODE":0,"VAL":"secret-1"},
        {"DEST":{"PATH":"$.SERV.NET.WLAN.PASSPHRASE.VAL"},"MODE":0,"VAL":"secret-2"},
        {"DEST":{"PATH":"$.CLNT.X"},"MODE":0,"VAL":{"PW":"secret-3","TOKN":123456789,"NAME":"anna"}}]}},
        "PASS":"secret-4"})";
    Telegram t(body);
    t.dump(1, "request", TALVERON::DumpAll);
    TALVERON::Logger::Instance().ForceFlushLog();
    TALVERON::Logger::Instance().reset();

    const std::string log = vextest::readFile(dir.file("dump.log"));
    EXPECT_NE(log.find("request"), std::string::npos);
    EXPECT_NE(log.find("anna"), std::string::npos);
    for (const char* secret : {"secret-1", "secret-2", "secret-3", "123456789", "secret-4"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(t.getRootValue()["PASS"], "secret-4");  // the telegram itself is untouched
}

}  // namespace
