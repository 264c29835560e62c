// The sensor-menu dialogue of the protocol object against a scripted port
// with an emulated sensor menu: the instructions sent in each menu state and
// the "T", "INP", "VAL" and "DIM" values written for each kind of menu line.
#include "VexoraV7.h"

#include "JsonForm.h"
#include "JsonText.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "InstrumentSensorMenu.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using vextest::InstrumentSensorMenu;
using Texts = std::vector<std::string>;
using Values = std::map<std::string, std::string>;  // "I00.T" -> JSON text

constexpr int kNoData = static_cast<int>(0x80000000u);
const std::string kMenu = "$.DATA.G[0].M_[2].FM.MEN.";

struct SensorMenus : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    InstrumentSensorMenu sensor;
    // Connector 2 is digital; its channel 1 has the values menu elements may show.
    JSONObject master{R"({"DATA":{"G":[{"M_":[{},{},{"AVER":"D7","M":[{},)"
                      R"({"ADR":"M0201","MV":{"MW":{"VAL":"21.5"}},"BE":{"DIM":{"VAL":"\u00b0C"}},)"
                      R"("BEZ":{"KB":{"VAL":42}},"B":{"VAL":1.5}}]}]}]}})"};
    std::unique_ptr<VexoraV7> v7;
    std::string address = "01";

    SensorMenus() {
        port.attach("01", model);
        sensor.install(*model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
    }
    std::unique_ptr<Telegram> run(TASKS job, std::uint8_t m_ = 0xff) {
        return std::unique_ptr<Telegram>(v7->ptgSetTask(address, 0, m_, 0xff, job, 0));
    }
    Texts sentSince(std::size_t before) {
        Texts out;
        const auto all = port.exchanges();
        for (std::size_t i = before; i < all.size(); ++i) out.push_back(all[i].instruction);
        return out;
    }
    // The menu values of a result, by "I<nn>.<key>".
    static Values menuValues(const Telegram& t) {
        Values out;
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            const std::string path = e["DEST"]["PATH"].asString();
            if (path.compare(0, kMenu.size(), kMenu) == 0) out[path.substr(kMenu.size())] = TALVERON::JSON::toText(e["VAL"]);
        }
        return out;
    }
    static std::map<std::string, Json::Value> entries(const Telegram& t) {
        std::map<std::string, Json::Value> out;
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e["DEST"]["PATH"].isString()) out[e["DEST"]["PATH"].asString()] = e["VAL"];
        }
        return out;
    }
};

// Expected values written as JSON texts, normalised as the decoder's are.
Values normalised(const Values& in) {
    Values out;
    for (const auto& [key, text] : in) {
        Json::Value v;
        EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
        out[key] = TALVERON::JSON::toText(v);
    }
    return out;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST_F(SensorMenus, ValuesOfEachKindOfLine) {
    const std::string regx = R"("^[!#%'*-/0-9:<>A-Z^_a-z|\u00b0]{0,20}$")";
    const std::string z = R"({"AUT":2,"MODE":"Z","DG":5,"DP":1,"MIN":"-100","MAX":"500"})";
    const std::string yc = R"({"AUT":2,"MODE":"YC"})";
    const auto quoted = [](const std::string& text) { return TALVERON::JSON::toText(Json::Value(text)); };
    const struct {
        const char* name;
        Texts configuration;
        std::string parameters;
        Values expected;
    } cases[] = {
        {"A: text input of the line's width",
         {InstrumentSensorMenu::line(0, "_0;!$Name;_6;?t=A|8")},
         "t=Hello",
         {{"I00.INP", R"({"AUT":2,"MODE":"A","DG":8,"REGX":)" + regx + "}"}, {"I00.VAL", R"("Hello")"},
          {"I00.T", R"("Name")"}}},
        {"C: DG counts the point, VAL laid out as 4.1f",
         {InstrumentSensorMenu::line(0, "!$Range;_8;?c=C|5.1|<-100|>500")},
         "c=3",
         {{"I00.INP", R"({"AUT":2,"MODE":"Z","DG":6,"DP":1,"MIN":"-100","MAX":"500"})"}, {"I00.VAL", R"("0003.0")"},
          {"I00.T", R"("Range")"}}},
        {"Z with its unit",
         {InstrumentSensorMenu::line(0, "!$Temp;_6;?z=Z|4.1|<-100|>500;_12;!$\xF8" "C")},
         "z=12.5",
         {{"I00.DIM", R"("\u00b0C")"}, {"I00.INP", z}, {"I00.VAL", R"("012.5")"}, {"I00.T", R"("Temp")"}}},
        {"N without decimals",
         {InstrumentSensorMenu::line(0, "!$Count;_6;?n=N|3.0|<0|>999")},
         "n=42",
         {{"I00.INP", R"({"AUT":2,"MODE":"Z","DG":3,"DP":0,"MIN":"0","MAX":"999"})"}, {"I00.VAL", R"("042")"},
          {"I00.T", R"("Count")"}}},
        {"T: the choices, quotes and degree sign kept inside their texts",
         {InstrumentSensorMenu::line(0, "!$Mode;_6;?a=T|AUS|E\"IN|\xF8" "C")},
         "a=1",
         {{"I00.INP", R"({"AUT":2,"MODE":"TI","TAB":["AUS",)" + quoted("E\"IN") + R"(,"\u00b0C"]})"},
          {"I00.VAL", "1"},
          {"I00.T", R"("Mode")"}}},
        {"Y with value 0",
         {InstrumentSensorMenu::line(0, "!$Alarm;_7;?y=Y|1")},
         "y=0",
         {{"I00.INP", yc}, {"I00.VAL", "false"}, {"I00.T", R"("Alarm")"}}},
        {"Y with a value other than 0",
         {InstrumentSensorMenu::line(0, "!$Alarm;_7;?y=Y|1")},
         "y=2",
         {{"I00.INP", yc}, {"I00.VAL", "true"}, {"I00.T", R"("Alarm")"}}},
        {"K0 to K3: a yes/no choice of element 0's text",
         {InstrumentSensorMenu::line(0, "#K0 Zero;#K1 One;#K2 Two;#K3 Three")},
         "a=0",
         {{"I00.INP", yc}, {"I00.VAL", "false"}, {"I00.T", R"("Zero")"},
          {"I01.INP", yc}, {"I01.VAL", "false"}, {"I01.T", R"("One")"},
          {"I02.INP", yc}, {"I02.VAL", "false"}, {"I02.T", R"("Two")"},
          {"I03.INP", yc}, {"I03.VAL", "false"}, {"I03.T", R"("Three")"}}},
        {"code flag from a '?' code: no display text", {InstrumentSensorMenu::line(0, "!$Label;?AB")}, "a=0", {}},
        {"code flag from an '@' code: no display text", {InstrumentSensorMenu::line(0, "!$Label;!@DI")}, "a=0", {}},
        {"MV: the channel's measured value",
         {"M1", InstrumentSensorMenu::line(0, "!$Value;_6;!MV")},
         "a=0",
         {{"I00.T", quoted("Value" + blanks(13) + "21.5")}}},
        {"MV of a channel the image does not have",
         {"M3", InstrumentSensorMenu::line(0, "!$Value;_6;!MV")},
         "a=0",
         {{"I00.T", quoted("Value" + blanks(13) + "- - -")}}},
        {"unit, address, integer comment, a non-text value; columns count characters",
         {"M1", InstrumentSensorMenu::line(0, "!DI;_2;!CH;_5;!KO;_7;!BE")},
         "a=0",
         {{"I00.T", quoted("\u00b0C" + blanks(4) + "M0201" + blanks(4) + "42" + blanks(4) + "- - -")}}},
        {"other codes show nothing",
         {"M1", InstrumentSensorMenu::line(0, "!$A;_2;!XY;_4;!$B")},
         "a=0",
         {{"I00.T", quoted("A" + blanks(11) + "B")}}},
        {"centred", {InstrumentSensorMenu::line(0, "_^4;!$ABCD")}, "a=0", {{"I00.T", quoted(blanks(10) + "ABCD")}}},
        {"right-aligned", {InstrumentSensorMenu::line(0, "_>4;!$ABCD")}, "a=0", {{"I00.T", quoted(blanks(8) + "ABCD")}}},
        {"centred before the line's start", {InstrumentSensorMenu::line(0, "_^0;!$ABCD")}, "a=0",
         {{"I00.T", R"("ABCD")"}}},
        {"texts in rising columns", {InstrumentSensorMenu::line(0, "_0;!$AB;_2;!$CD")}, "a=0",
         {{"I00.T", quoted("AB" + blanks(4) + "CD")}}},
        {"a text before an earlier one pushes it right", {InstrumentSensorMenu::line(0, "_4;!$CD;_0;!$AB")}, "a=0",
         {{"I00.T", quoted("AB" + blanks(12) + "CD")}}},
        {"a text inside an earlier one splits it", {InstrumentSensorMenu::line(0, "_0;!$ABCDEFGH;_1;!$xy")}, "a=0",
         {{"I00.T", R"("ABCxyDEFGH")"}}},
        {"blanks that end a text end the line too", {InstrumentSensorMenu::line(0, "_1;!$AB  ;_3;!$ ")}, "a=0",
         {{"I00.T", quoted(blanks(3) + "AB")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v7->mapSensorMenu[2].vSensorStartMenue(2);
        sensor.setConfiguration(2, c.configuration);
        sensor.setParameters(2, c.parameters);
        auto result = run(TASK_SENSORMENU);
        EXPECT_EQ(v7->mapSensorMenu.at(2).ubSensorGetStatus(), 5);
        Values got = menuValues(*result);
        EXPECT_EQ(got, normalised(c.expected));
    }
}

TEST_F(SensorMenus, InstructionsOfEachMenuState) {
    sensor.setConfiguration(2, {"M1", InstrumentSensorMenu::line(0, "!$Temp;_6;?z=Z|4.1|<-100|>500;_12;!$\xF8" "C"),
                                InstrumentSensorMenu::line(1, "!$Value;_6;!MV")});
    sensor.setParameters(2, "z=12.5");
    run(TASK_PROGM_I, 2);  // a digital connector gets its menu
    ASSERT_EQ(v7->mapSensorMenu.count(2), 1u);

    // New values: the configuration is read and every line decoded.
    std::size_t before = port.exchanges().size();
    auto first = run(TASK_SENSORMENU);
    EXPECT_EQ(sentSince(before), (Texts{"E0020P63", "E0020P61"}));
    auto written = entries(*first);
    EXPECT_EQ(written[kMenu + "I00.VAL"], "012.5");
    EXPECT_EQ(written[kMenu + "I01.T"], "Value" + blanks(13) + "21.5");
    EXPECT_EQ(written["$.DATA.G[0].M_[2].FM.ICNT"], Json::Value(Json::Int64(2)));
    EXPECT_EQ(written["$.DATA.G[0].M_[2].FM.ICHG"], Json::Value(true));
    EXPECT_EQ(written["$.DATA.G[0].MCHG"], Json::Value(true));
    EXPECT_EQ(first->getID(), 0);

    // Complete and unchanged: only the lines with live values, the last one included.
    master.getRootValue()["DATA"]["G"][0]["M_"][2]["M"][1]["MV"]["MW"]["VAL"] = "22.0";
    before = port.exchanges().size();
    auto live = run(TASK_SENSORMENU);
    EXPECT_EQ(sentSince(before), Texts{"E0020P63"});
    EXPECT_EQ(menuValues(*live), (Values{{"I01.T", TALVERON::JSON::toText(Json::Value("Value" + blanks(13) + "22.0"))}}));
    EXPECT_EQ(entries(*live).count("$.DATA.G[0].M_[2].FM.ICNT"), 0u);

    // Changed parameters: read the configuration again.
    sensor.setParameters(2, "z=13.0");
    before = port.exchanges().size();
    auto changed = run(TASK_SENSORMENU);
    EXPECT_EQ(sentSince(before), (Texts{"E0020P63", "E0020P61"}));
    EXPECT_EQ(entries(*changed)[kMenu + "I00.VAL"], "013.0");

    // A fresh menu whose parameter line brings nothing asks for it once more.
    v7->mapSensorMenu.at(2).vSensorStartMenue(2);
    sensor.setParameters(2, "");
    before = port.exchanges().size();
    run(TASK_SENSORMENU);
    EXPECT_EQ(sentSince(before), (Texts{"E0020P63", "E0020P63", "E0020P61"}));
    EXPECT_EQ(v7->mapSensorMenu.at(2).ubSensorGetStatus(), 5);
    EXPECT_EQ(sensor.reads(), (Texts{"P63 002", "P61 002", "P63 002", "P63 002", "P61 002", "P63 002", "P63 002",
                                     "P61 002"}));
}

TEST_F(SensorMenus, InterruptedDialogueSaysSoAndKeepsNothing) {
    sensor.setConfiguration(2, {InstrumentSensorMenu::line(0, "!$Temp")});
    sensor.setParameters(2, "a=1");
    v7->mapSensorMenu[2].vSensorStartMenue(2);
    v7->mapSensorMenu[3].vSensorStartMenue(3);
    // The interruption arrives while the first connector's parameters are read.
    model->on("E0020P63", [this](vextest::InstrumentModel&, const boost::smatch&) {
        v7->vInterrupt();
        return vextest::WireReply::data({"a=1"});
    });
    auto result = run(TASK_SENSORMENU);
    EXPECT_EQ(sentSince(0), Texts{"E0020P63"});
    EXPECT_TRUE(log.contains("VexoraV7: TASK_SENSORMENU evaluation interrupted!"));
    EXPECT_TRUE(log.contains("VexoraV7: TASK_SENSORMENU interrupted!")) << "the next connector is not asked";
    EXPECT_TRUE(menuValues(*result).empty());
    EXPECT_EQ(result->getID(), kNoData) << "the interrupted reply fails the job";
    EXPECT_TRUE(log.contains("VexoraV7: Task 400000, Instr 21, G 01 interrupted!"));
    v7->vClearInterrupt();
}

// Called outside the reply check, the decoder survives what it is given.
TEST_F(SensorMenus, DecoderErrorsAreLoggedAndDecodingGoesOn) {
    VexoraV7::MailBox& mb = v7->stMailBox;
    Telegram result(JsonForm::strDataInstrSetValRaw);
    mb.ptgResult = &result;
    mb.u16Gidx = 0;
    mb.u16Count = 0;
    v7->mapSensorMenu[2].vSensorStartMenue(2);

    mb.u8M_ = 2;
    mb.u8M = 18;
    v7->vDecodeSensorMenuLine();
    EXPECT_EQ(mb.u16Count, 0);
    EXPECT_EQ(mb.u8M, 18);
    EXPECT_TRUE(log.contains("VexoraV7: Sensor menu line 18 of M_2 does not exist"));

    mb.u8M_ = 7;  // no menu: an empty one, which is not kept
    mb.u8M = 0;
    v7->vDecodeSensorMenuLine();
    EXPECT_EQ(v7->mapSensorMenu.count(7), 0u);
    EXPECT_EQ(result.getInstructionValue(TALVERON::InstSet, "$.DATA.G[0].M_[7].FM.MEN.I00.T"), "");

    Telegram broken(R"({"INST":5})");
    mb.ptgResult = &broken;
    mb.u8M_ = 2;
    EXPECT_NO_THROW(v7->vDecodeSensorMenuLine());
    EXPECT_TRUE(log.contains("VexoraV7::vDecodeSensorMenuLine() failed"));
    EXPECT_EQ(mb.u8M, 0);
    mb.ptgResult = nullptr;
}

}  // namespace
