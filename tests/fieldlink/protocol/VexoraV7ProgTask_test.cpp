// Programming requests of the version-7 protocol object: the value text by
// input type, the checks on paths and values before anything is sent, the
// answers by result code, the selection and the automatic input, and how
// the object is built and taken down.
#include "VexoraV7.h"

#include "JsonText.h"
#include "Singleton.h"
#include "com.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "InstrumentProgramming.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Singleton;
using TALVERON::Telegram;
using Entries = std::vector<std::pair<std::string, Json::Value>>;
using Texts = std::vector<std::string>;

constexpr int kNoData = static_cast<int>(0x80000000u);
const std::string kNode = "$.DATA.G[2].X.VAL";
const std::string kConnector = "$.DATA.G[2].M_[1].KAL.KF.VAL";
const std::string kChannel = "$.DATA.G[2].M_[1].M[0].BEZ.VAL";
const std::string kDevice = "$.DATA.G[2].DLE.ZYK.VAL";

// Instrument 2 with two connectors (channel 0 on connector 1), one output
// module with four ports, and the box-wide automatic-input word.
const char* const kMaster = R"({"DATA":{
    "G":[{}, {}, {"ACT":true,
        "X":{"VAL":"present"},
        "DLE":{"ZYK":{"VAL":"0010","INP":{"MODE":"N","DG":4,"DP":0,"AUT":2}}},
        "M_":[{"ACT":true},
              {"ACT":true,"KAL":{"KF":{"VAL":"1.5","INP":{"MODE":"Z","DG":5,"DP":2,"AUT":2147483651}}},
               "M":[{"ACT":true,"BEZ":{"VAL":"old"}}]}],
        "A_":[{"ACT":true,"P":[{},{},{},{"ACT":true,"REL":{"VAL":0}}]}]}],
    "SEM":{"TD":[{"INP":{"AUT":7}}]}}})";

struct Prog : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    vextest::InstrumentProgramming instrument;
    JSONObject master{std::string(kMaster)};
    std::unique_ptr<VexoraV7> v7;
    std::string address = "01";

    Prog() {
        instrument.install(*model);
        port.attach(address, model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
        v7->vSetGidx(2);
    }

    Json::Value& root() { return master.getRootValue(); }
    // The input description of kNode.
    Json::Value& input() { return root()["DATA"]["G"][2]["X"]["INP"]; }

    std::unique_ptr<Telegram> request(const std::string& path, const Json::Value& value, PROGTASKS task) {
        Telegram req(JsonForm::strDataInstrSetValRaw);
        Json::Value& entry = req.getRootValue()["INST"]["SET"]["VAL"][0];
        entry["DEST"]["PATH"] = path;
        entry["VAL"] = value;
        return std::unique_ptr<Telegram>(v7->ptgSetTask(address, &req, task));
    }
    std::unique_ptr<Telegram> program(const std::string& path, const Json::Value& value) {
        return request(path, value, PROGTASK_VALUE);
    }
    // The answer entries of one result code, outside a request.
    Entries answerOf(int result, const std::string& path) {
        Telegram answer(JsonForm::strDataInstrSetValRaw);
        v7->stMailBox.ptgResult = &answer;
        v7->stMailBox.u16Count = 0;
        v7->vAnswerProgResult(result, path, PROGTASK_VALUE);
        v7->stMailBox.ptgResult = nullptr;
        return entries(answer);
    }
    static Entries entries(const Telegram& t) {
        Entries out;
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].isString()) out.emplace_back(e["DEST"]["PATH"].asString(), e["VAL"]);
        }
        return out;
    }
};

Json::Value u(unsigned n) { return Json::Value(Json::UInt(n)); }

Json::Value parsed(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

TEST_F(Prog, ValueTextByInputType) {
    const struct {
        const char* inp;  // the node's "INP", JSON text; empty: none
        Json::Value value;
        std::string sent;
    } cases[] = {
        {R"({"MODE":"N","DG":5,"DP":2})", "12.5", "1250"},  // the point takes one digit
        {R"({"MODE":"N","DG":5,"DP":0})", 42, "00042"},
        {R"({"MODE":"Z","DG":5,"DP":2})", "-1.5", "-0150"},
        {R"({"MODE":"Z","DG":5,"DP":2})", Json::Value(), ""},  // clear request
        {R"({"MODE":"N","DG":"5","DP":"2"})", "1.25", "0125"},  // one-character texts are digits
        {R"({"MODE":"N","DG":"12","DP":0})", "1", "000000000001"},
        {R"({"MODE":"N","DG":{"PATH":"$.DATA.G[2].XDG"},"DP":0})", "7", "0007"},
        {R"({"MODE":"A","DG":5})", "abc", "abc\r"},
        {R"({"MODE":"A","DG":5})", "abcde", "abcde"},
        {R"({"MODE":"A","DG":5})", Json::Value(), "\r"},
        {R"({"MODE":"U"})", "12:30:45", "123045"},
        {R"({"MODE":"D"})", "24.12.2016", "241216"},
        {R"({"MODE":"K"})", "a.b:c", "a.b:c"},
        {R"({"MODE":"R"})", true, "1"},
        {R"({"MODE":"TI"})", false, "0"},
        {R"({"MODE":"YC"})", "20\xC2\xB0" "C \xC3\xA4", "20\xF8" "C \xE4"},
        {"", "24.12.2016", "24.12.2016"},  // no MODE: as 'Y'
        {R"({"MODE":"Q"})", "1:2", "1:2"},  // wrong type: unchanged
        {R"({"MODE":5})", "1.2", "1.2"},
        {R"({"MODE":"N","DG":5,"DP":2})", 0.1, "0010"},  // a number as its JSON text
        {"", parsed(R"({"a":[1,2]})"), R"({"a":[1,2]})"},
    };
    root()["DATA"]["G"][2]["XDG"] = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.inp) + " " + c.value.toStyledString());
        input() = *c.inp ? parsed(c.inp) : Json::Value();
        auto answer = program(kNode, c.value);
        EXPECT_EQ(v7->stMailBox.strValue, c.sent);
        EXPECT_EQ(v7->stMailBox.u8M_, 0xff);
        EXPECT_EQ(v7->u32InstrNr, VexoraV7::INST_NONE);
    }
    EXPECT_EQ(log.matching("VexoraV7: Wrong inputtype").size(), 2u);
}

TEST_F(Prog, RefusedValuesAreAnsweredWithThePresentValueAndNotSent) {
    const std::string longest(VexoraV7::uMaxProgValue(), 'a');
    const struct {
        const char* inp;
        Json::Value value;
        const char* why;
    } cases[] = {
        {"", longest + "a", "too long for the request frame"},
        {R"({"MODE":"A","DG":5})", "abcdef", "longer than 5 characters"},
        {R"({"MODE":"N","DG":4,"DP":0})", "12345", "does not fit 4 digits"},
        {R"({"MODE":"N","DG":4,"DP":2})", "123.4", "does not fit 3 digits with 2 decimals"},
        {R"({"MODE":"N","DG":4,"DP":0})", "   ", "not a number"},
        {R"({"MODE":"N","DP":1})", "1", "does not fit 0 digits"},  // no DG
        {"", "a|b", "'|'"},
        {"", "*01A0X", "'*'"},
        {"", "ab\r", "control character"},
        {"", "ab\ncd", "control character"},
        {"", std::string("a\0b", 3), "control character"},
        {"", "a\x03", "control character"},
        {"", "a\x7f", "control character"},
        {"", "\xC1\xBC", "'|'"},  // a two-byte form of '|'
        {"", "\xC2\x85", "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStyledString());
        input() = *c.inp ? parsed(c.inp) : Json::Value();
        log.mark();
        auto answer = program(kNode, c.value);
        EXPECT_EQ(v7->stMailBox.strValue, "");
        EXPECT_TRUE(log.contains("VexoraV7: Task 800, G 01: " + kNode + " refused, ")) << "refused, not encoded";
        EXPECT_TRUE(log.contains(c.why));
        EXPECT_TRUE(log.contains("VexoraV7: Task 800, Instr 152, G 01 ProgError!"));
        EXPECT_EQ(entries(*answer), (Entries{{kNode, "present"}}));
        EXPECT_EQ(answer->sdwDestination, 0);
        EXPECT_EQ(answer->getID(), 0);
    }
    input() = Json::Value();
    program(kNode, longest);
    EXPECT_EQ(v7->stMailBox.strValue, longest) << "the longest value that fits is taken";
    EXPECT_TRUE(port.exchanges().empty());
}

// Every template that takes a value, filled with the widest indices, a menu
// code, the longest value and what an encoder may add, still makes a frame.
TEST(ProgValueRoom, TheLongestValueFitsEveryTemplate) {
    const std::string value(VexoraV7::uMaxProgValue() + 2, 'v');
    const boost::regex number("%0?[0-9]*d");
    unsigned checked = 0;
    for (const std::string& tmpl : VexoraV7::strInstrTab) {
        const std::size_t last = tmpl.rfind("%s");
        if (last == std::string::npos) continue;
        std::string filled = tmpl.substr(0, last) + '\x01' + tmpl.substr(last + 2);
        filled = boost::regex_replace(filled, number, "254");
        filled = boost::regex_replace(filled, boost::regex("%06d"), "000000");
        filled = boost::regex_replace(filled, boost::regex("%s"), "ab");
        filled.replace(filled.find('\x01'), 1, value);
        char frame[COM_FRAME_SIZE];
        EXPECT_GE(Com_BuildFrame(frame, sizeof frame, "01", "A0", filled.c_str()), 0) << tmpl;
        ++checked;
    }
    EXPECT_GT(checked, 50u);
    EXPECT_GE(VexoraV7::uMaxProgValue(), 60u) << "room for a comment text";
}

TEST_F(Prog, PathsMustNameANodeOfThisInstrument) {
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {"$.DATA.G[3].X.VAL", "device 3 is not this instrument (2)"},
        {"$.DATA.G[1].X.VAL", "device 1 is not this instrument"},
        {"$.DATA.G[2].M_[257].KAL.KF.VAL", "M_[257] is not in the image"},
        {"$.DATA.G[2].M_[2].KAL.KF.VAL", "M_[2] is not in the image"},
        {"$.DATA.G[2].M_[1].M[1].BEZ.VAL", "M[1] is not in the image"},
        {"$.DATA.G[2].M_[1].M[256].BEZ.VAL", "M[256] is not in the image"},
        {"$.DATA.G[2].A_[1].WD.VAL", "A_[1] is not in the image"},
        {"$.DATA.G[2].A_[0].P[4].REL.VAL", "P[4] is not in the image"},
        {"$.DATA.G[2].M_.KAL.VAL", "malformed M_ index"},
        {"$.DATA.G[2].M_CT", "malformed M_ index"},
        {"$.DATA.G[2].M_[1].MX.VAL", "malformed M index"},
        {"$.DATA.G[2].M_[0000001].KAL.VAL", "malformed M_ index"},
        {"$.DATA.G[2].A_[0].PX.VAL", "malformed P index"},
        {"$.DATA.GX[2].X.VAL", "no device part"},
        {"$.SERV.X[2].Y.VAL", "no device part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        log.mark();
        auto value = program(c.path, "1");
        EXPECT_TRUE(log.contains("VexoraV7: Task 800, G 01: " + c.path + " refused, " + c.why));
        EXPECT_EQ(v7->stMailBox.u8M_, 0xff) << "no connector taken from a refused path";
        EXPECT_EQ(v7->stMailBox.u8M, 0xff);
        EXPECT_EQ(v7->stMailBox.strValue, "");
        auto select = request(c.path, "1", PROGTASK_SELECT);
        EXPECT_EQ(select->sdwDestination, kNoData) << "no selection recorded";
    }
    EXPECT_TRUE(port.exchanges().empty());
    // Answered like a refused value: the present value where the image has one.
    root()["DATA"]["G"][1]["X"]["VAL"] = "theirs";
    auto other = program("$.DATA.G[1].X.VAL", "1");
    EXPECT_EQ(entries(*other), (Entries{{"$.DATA.G[1].X.VAL", "theirs"}}));
}

TEST_F(Prog, MalformedPathsAreAnsweredWithNothing) {
    const char* const paths[] = {"$.DATA.G[2].M_[*].KAL.VAL", "$.DATA.G[2].M_[?(@.ACT == true)].KAL.VAL",
                                 "$.DATA.G[2].X[]", "DATA.G[2].X.VAL", "$.DATA.G[2]..X", "$.DATA.G[-1].X.VAL"};
    for (const char* path : paths) {
        for (PROGTASKS task : {PROGTASK_VALUE, PROGTASK_SELECT, PROGTASK_AUTOON}) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(task));
            auto answer = request(path, "1", task);
            EXPECT_EQ(answer->sdwDestination, kNoData);
            EXPECT_TRUE(entries(*answer).empty());
        }
    }
    Telegram noPath(JsonForm::strDataInstrSetValRaw);
    std::unique_ptr<Telegram> answer(v7->ptgSetTask(address, &noPath, PROGTASK_AUTOON));
    EXPECT_EQ(answer->sdwDestination, kNoData);
    EXPECT_TRUE(log.contains("VexoraV7: Task 1000, G 01: request refused, no path"));
}

Texts sent(const vextest::FakeComPort& port) {
    Texts out;
    for (const auto& e : port.exchanges()) out.push_back(e.instruction);
    return out;
}

// A range index and a comment-function index are read as numbers by the
// channel encoder; a value it cannot read is refused like any other (no
// exception that would end the bus thread), and numbers still go through.
TEST_F(Prog, IndicesThatAreNoNumberAreRefused) {
    const std::string range = "$.DATA.G[2].M_[1].M[0].BE.B.VAL";
    const std::string function = "$.DATA.G[2].M_[1].M[0].BEZ.FSEL.VAL";
    Json::Value& channel = root()["DATA"]["G"][2]["M_"][1]["M"][0];
    root()["DATA"]["G"][2]["M_"][1]["BENL"] = parsed(R"(["0..20 mA","Pt100"])");
    channel["BE"]["B"]["VAL"] = 1;
    channel["BEZ"]["FSEL"]["VAL"] = 0;
    channel["BEZ"]["KB"]["VAL"] = "Kessel";
    const char* const aText = R"({"MODE":"A","DG":3})";  // a shorter value gets a CR
    const struct {
        std::string path;
        const char* inp;
        Json::Value value;
    } cases[] = {
        {range, "", Json::Value()},
        {range, "", ""},
        {range, "", "x"},
        {range, "", "1.5"},
        {range, "", 1.5},
        {range, "", " 1"},
        {range, "", "1 "},
        {range, "", "+"},
        {range, "", "-"},
        {range, "", "+-1"},
        {range, "", "1e3"},
        {range, "", "0x1"},
        {range, "", "99999999999"},
        {range, "", "-2147483649"},
        {range, "", parsed("[1]")},
        {range, aText, "1"},
        {function, "", Json::Value()},
        {function, "", ""},
        {function, "", "x"},
        {function, "", "-1"},
        {function, "", -1},
        {function, "", "+1"},
        {function, "", " 4"},
        {function, "", "4.0"},
        {function, aText, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " = " + c.value.toStyledString() + " " + c.inp);
        Json::Value& node = c.path == range ? channel["BE"]["B"] : channel["BEZ"]["FSEL"];
        node["INP"] = *c.inp ? parsed(c.inp) : Json::Value();
        log.mark();
        std::unique_ptr<Telegram> answer;
        ASSERT_NO_THROW(answer = program(c.path, c.value));
        EXPECT_TRUE(log.contains("VexoraV7: Task 800, G 01: " + c.path + " refused, not a " +
                                 (c.path == range ? "range index" : "comment-function index")));
        EXPECT_EQ(entries(*answer), (Entries{{c.path, node["VAL"]}}));
        EXPECT_EQ(answer->sdwDestination, 0);
        EXPECT_EQ(answer->getID(), 0);
        node.removeMember("INP");
    }
    EXPECT_TRUE(port.exchanges().empty());

    const struct {
        std::string path;
        Json::Value value;
        std::string sent;
    } numbers[] = {
        {range, "+1", "E0010BPt100"},
        {range, 0, "E0010B0..20 mA"},
        {range, "-0", "E0010B0..20 mA"},
        {function, 4, "E0010f2$*PKessel\r"},
        {function, "0", "E0010f2$Kessel\r"},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.path + " = " + c.value.toStyledString());
        ASSERT_NO_THROW(program(c.path, c.value));
        ASSERT_FALSE(port.exchanges().empty());
        EXPECT_EQ(sent(port).back(), c.sent);
    }
}

TEST_F(Prog, KeySplitByLevel) {
    auto channel = program(kChannel, "Pump 1");
    EXPECT_TRUE(log.contains("VexoraV7: _ProgValueM: BEZ.VAL"));
    EXPECT_EQ(v7->stMailBox.u8M_, 1);
    EXPECT_EQ(v7->stMailBox.u8M, 0);
    EXPECT_EQ(v7->stMailBox.strValue, "Pump 1");
    EXPECT_EQ(entries(*channel), (Entries{{kChannel, "old"}})) << "no such key: the present value";
    EXPECT_TRUE(log.contains("VexoraV7: Task 800, Instr 152, G 01 ProgError!"));

    program(kConnector, "2.5");
    EXPECT_TRUE(log.contains("VexoraV7: _ProgValueM_: KAL.KF.VAL"));
    EXPECT_EQ(v7->stMailBox.strValue, "0250") << "two decimals, the point counted among the digits";
    EXPECT_EQ(sent(port).back(), "E0010f9d0250");

    program(kDevice, "12");
    EXPECT_TRUE(log.contains("VexoraV7: _ProgValueG: DLE.ZYK.VAL"));
    EXPECT_EQ(sent(port).back(), "Z0012");

    // Ports and modules answer nothing themselves.
    log.mark();
    auto port3 = program("$.DATA.G[2].A_[0].P[3].REL.VAL", "1");
    EXPECT_TRUE(log.contains("VexoraV7: Prog A_[0]"));
    EXPECT_TRUE(log.contains("VexoraV7: Prog P[3]"));
    EXPECT_TRUE(log.contains("VexoraV7: _ProgValueP: REL.VAL"));
    EXPECT_EQ(sent(port).back(), "f1R03");
    EXPECT_EQ(v7->stMailBox.u8M_, 0);
    EXPECT_EQ(v7->stMailBox.u8M, 3);
    EXPECT_TRUE(entries(*port3).empty());
    EXPECT_EQ(port3->sdwDestination, kNoData);
    EXPECT_EQ(port3->getID(), 0x200000);
    EXPECT_TRUE(log.contains("VexoraV7: Prog with no retvals. Mark telegram as unusable!"));
    instrument.refuse(VexoraV7::INST_SETWD);
    auto module = program("$.DATA.G[2].A_[0].WD.VAL", "1");
    EXPECT_TRUE(log.contains("VexoraV7: _ProgValueA_: WD.VAL"));
    EXPECT_EQ(sent(port).back(), "i00o19");
    EXPECT_EQ(v7->stMailBox.u8M, 0xff);
    EXPECT_FALSE(log.contains("ProgError")) << "a refused module setting is not answered";
    EXPECT_EQ(module->sdwDestination, kNoData);
    EXPECT_EQ(v7->u32PopVexError(), 30000u);
}

// Results as the instrument's replies decide them, and their answers.
TEST_F(Prog, AnswersFromTheInstrument) {
    const std::string act = "$.DATA.G[2].M_[1].M[0].ACT";
    const struct {
        std::string path;
        Json::Value value;
        unsigned refused;  // template the instrument refuses; 0: none
        Texts sent;
        Entries answer;
        std::uint32_t status;
    } cases[] = {
        {act, "0", 0, {"E0010o-00"}, {{act, true}}, 0xA0000},  // switched: the present value
        {kConnector, Json::Value(), 0, {"E0010f9d000000"}, {{kConnector, Json::Value()}, {"$.DATA.G[2].M_[1].ACT", false}},
         0x4e0000},
        {"$.DATA.G[2].M_[1].M[0].FCT.ZER.VAL", true, 0, {"E0010C01"}, {{"$.DATA.G[2].M_[1].M[0].FCT.ZER.VAL", 0}},
         0x80008},
        {"$.DATA.G[2].M_[1].M[0].FCT_.MMW.CMAW.VAL", true, 0, {"E0010C02"},
         {{"$.DATA.G[2].M_[1].M[0].FCT_.MMW.CMAW.VAL", false}}, 0x80000},
        {kConnector, "2.5", VexoraV7::INST_SETKALKF, {"E0010f9d0250"}, {{kConnector, "1.5"}}, 0},
        {kDevice, "12", 0, {"Z0012"}, {}, 0x10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        instrument.acceptAll();
        if (c.refused != 0) instrument.refuse(c.refused);
        const std::size_t before = port.exchanges().size();
        auto answer = program(c.path, c.value);
        const Texts all = sent(port);
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(before), all.end()), c.sent);
        EXPECT_EQ(entries(*answer), c.answer);
        EXPECT_EQ(answer->sdwDestination, c.answer.empty() ? kNoData : 0);
        if (c.refused == 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(answer->getID()), c.status);
        }
        EXPECT_EQ(v7->u32PopVexError(), c.refused == 0 ? 0u : 30000u);
    }
    EXPECT_TRUE(log.contains("VexoraV7: Task 800, Instr 127, G 01 ProgError!"));
}

TEST_F(Prog, AnswersByResultCode) {
    const Entries offConnector = {{kConnector, Json::Value()}, {"$.DATA.G[2].M_[1].ACT", false}};
    const Entries offChannel = {{kChannel, Json::Value()}, {"$.DATA.G[2].M_[1].M[0].ACT", false}};
    const struct {
        int result;
        std::string path;
        Entries answer;
    } cases[] = {
        {0, kConnector, {{kConnector, "1.5"}}},
        {0, "$.DATA.G[2].M_[1].KAL.KINT.VAL", {}},  // no present value to fall back to
        {1, kConnector, offConnector},
        {2, kChannel, offChannel},
        {3, kConnector, offConnector},
        {1, kDevice, {}},
        {3, kDevice, {}},
        {4, kConnector, {{kConnector, 0}}},
        {5, kChannel, {{kChannel, false}}},
        {6, kChannel, {{kChannel, "old"}}},
        {7, kConnector, {}},
        {8, kConnector, {}},
        {-1, kConnector, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + c.path);
        EXPECT_EQ(answerOf(c.result, c.path), c.answer);
    }
}

TEST_F(Prog, SelectionAnswers) {
    const Json::Value aut = u(0x80000007u);
    const struct {
        std::string path;
        Entries answer;
    } cases[] = {
        {"$.DATA.G[2].M_[1].M[0].ACT",
         {{"$.CLNT.DATA.GI", u(2)}, {"$.CLNT.DATA.M_I", u(1)}, {"$.CLNT.DATA.MI", u(0)},
          {"$.DATA.SEM.TD[0].INP.AUT", aut}}},
        {"$.DATA.G[2].M_[1].ACT",
         {{"$.CLNT.DATA.GI", u(2)}, {"$.CLNT.DATA.M_I", u(1)}, {"$.DATA.SEM.TD[0].INP.AUT", aut}}},
        {kChannel, {{"$.CLNT.DATA.GI", u(2)}, {"$.CLNT.DATA.M_I", u(1)}, {"$.CLNT.DATA.MI", u(0)}}},
        {kConnector, {{"$.CLNT.DATA.GI", u(2)}, {"$.CLNT.DATA.M_I", u(1)}}},
        {"$.DATA.G[2].A_[0].P[3].REL.VAL",
         {{"$.CLNT.DATA.GI", u(2)}, {"$.CLNT.DATA.A_I", u(0)}, {"$.CLNT.DATA.PI", u(3)}}},
        {"$.DATA.G[2].A_[0].WD.VAL", {{"$.CLNT.DATA.GI", u(2)}, {"$.CLNT.DATA.A_I", u(0)}}},
        {kDevice, {{"$.CLNT.DATA.GI", u(2)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = request(c.path, Json::Value(), PROGTASK_SELECT);
        EXPECT_EQ(entries(*answer), c.answer);
        EXPECT_EQ(answer->sdwDestination, 0);
        EXPECT_EQ(answer->getID(), 0);
    }
    EXPECT_TRUE(log.contains("VexoraV7: ACT detected - _JAUTDISABLE"));

    root()["DATA"].removeMember("SEM");
    auto withoutBoxWord = request("$.DATA.G[2].M_[1].M[0].ACT", Json::Value(), PROGTASK_SELECT);
    EXPECT_EQ(entries(*withoutBoxWord).size(), 3u);
    EXPECT_TRUE(port.exchanges().empty());
}

TEST_F(Prog, AutomaticInputOnAgain) {
    // Bit 31 of the node's own word is cleared; the answer is a floating-point number.
    auto own = request(kConnector, Json::Value(), PROGTASK_AUTOON);
    const Entries ownAnswer = entries(*own);
    ASSERT_EQ(ownAnswer.size(), 1u);
    EXPECT_EQ(ownAnswer[0].first, "$.DATA.G[2].M_[1].KAL.KF.INP.AUT");
    EXPECT_TRUE(ownAnswer[0].second.isDouble());
    EXPECT_FALSE(ownAnswer[0].second.isIntegral() && !ownAnswer[0].second.isDouble());
    EXPECT_EQ(ownAnswer[0].second.asDouble(), 3.0);
    EXPECT_EQ(own->sdwDestination, 0);

    // Without a word of its own: the box-wide word.
    root()["DATA"]["SEM"]["TD"][0]["INP"]["AUT"] = Json::UInt(0x80000007u);
    auto box = request(kChannel, Json::Value(), PROGTASK_AUTOON);
    EXPECT_TRUE(log.contains("VexoraV7: Not AUT"));
    EXPECT_EQ(entries(*box), (Entries{{"$.DATA.SEM.TD[0].INP.AUT", 7.0}}));

    // Neither: nothing.
    root()["DATA"].removeMember("SEM");
    auto none = request(kChannel, Json::Value(), PROGTASK_AUTOON);
    EXPECT_TRUE(log.contains("VexoraV7: strPthDataSemTd0InpAut not found!"));
    EXPECT_TRUE(entries(*none).empty());
    EXPECT_EQ(none->sdwDestination, kNoData);
}

TEST_F(Prog, UnknownTaskAnswersNothing) {
    auto answer = request(kConnector, "1", static_cast<PROGTASKS>(0x200));
    EXPECT_EQ(answer->sdwDestination, kNoData);
    EXPECT_EQ(answer->getID(), 0);
    EXPECT_EQ(answer->getRootValue()["INST"]["CID"].asInt(), 0);
    EXPECT_EQ(answer->sdwFirstWord, 1);
    EXPECT_EQ(answer->sdwLevel, 20);
    EXPECT_TRUE(entries(*answer).empty());
    EXPECT_EQ(v7->u8Test(200), 25);
}

TEST_F(Prog, RequestIsOnlyRead) {
    Telegram req(JsonForm::strDataInstrSetValRaw);
    Json::Value& entry = req.getRootValue()["INST"]["SET"]["VAL"][0];
    entry["DEST"]["PATH"] = kChannel;
    entry["VAL"] = "x";
    const Json::Value before = req.getRootValue();
    const Json::Value image = master.getRootValue();
    for (PROGTASKS task : {PROGTASK_SELECT, PROGTASK_VALUE, PROGTASK_AUTOON}) {
        std::unique_ptr<Telegram> answer(v7->ptgSetTask(address, &req, task));
    }
    EXPECT_EQ(req.getRootValue(), before);
    EXPECT_EQ(master.getRootValue(), image);
}

// ---- Construction and destruction order ----

std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}
std::string counts() {
    return "alarm " + std::to_string(Singleton<Alarm>::getCount()) + " gpio " +
           std::to_string(Singleton<Gpio>::getCount());
}
vextest::LogCapture* capture = nullptr;

MemV7Service* takeMem() {
    events().push_back("take mem, " + counts());
    return Singleton<vextest::FakeMemV7>::getInstance();
}
void releaseMem() {
    events().push_back(std::string("release mem, logged ") + (capture->contains("~VexoraV7 G07") ? "yes" : "no"));
    Singleton<vextest::FakeMemV7>::releaseInstance();
}
CompensateService* takeComp() {
    const auto& calls = Singleton<vextest::FakeMemV7>::getInstance()->calls;
    events().push_back("take comp, " + counts() + (calls.empty() ? "" : ", mem " + calls.back()));
    Singleton<vextest::FakeMemV7>::releaseInstance();
    return Singleton<vextest::FakeCompensate>::getInstance();
}
void releaseComp() {
    events().push_back(std::string("release comp, logged ") + (capture->contains("~VexoraV7 G07") ? "yes" : "no") +
                       ", " + counts());
    Singleton<vextest::FakeCompensate>::releaseInstance();
}

TEST(Lifecycle, ServicesTakenAndGivenBackInOrder) {
    vextest::LogCapture log;
    capture = &log;
    vextest::FakeProtocolServices services;
    services.mem().calls.clear();
    MemV7Service::vInstall(&takeMem, &releaseMem);
    CompensateService::vInstall(&takeComp, &releaseComp);
    vextest::FakeComPort port;
    JSONObject master{std::string(R"({"DATA":{"G":[{}]}})")};
    const unsigned alarms = Singleton<Alarm>::getCount();
    const unsigned gpios = Singleton<Gpio>::getCount();
    const std::string before = counts();
    const std::string alarmTaken =
        "alarm " + std::to_string(alarms + 1) + " gpio " + std::to_string(gpios);
    {
        VexoraV7 v7(&port, &master);
        EXPECT_EQ(events(), (std::vector<std::string>{"take mem, " + before, "take comp, " + alarmTaken + ", mem vReset"}));
        EXPECT_EQ(Singleton<Gpio>::getCount(), gpios + 1);
        std::string G = "07";
        delete v7.ptgSetTask(G, nullptr, PROGTASK_SELECT);
        events().clear();
    }
    EXPECT_EQ(events(), (std::vector<std::string>{"release mem, logged no",
                                                  "release comp, logged yes, alarm " + std::to_string(alarms) +
                                                      " gpio " + std::to_string(gpios + 1)}));
    EXPECT_EQ(Singleton<Gpio>::getCount(), gpios);
    vextest::FakeProtocolServices::install();
    capture = nullptr;
    events().clear();
}

}  // namespace
