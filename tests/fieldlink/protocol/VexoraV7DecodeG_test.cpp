// Device-settings lines, read by the device-settings job, decoded into the
// SET entries of its result telegram.
#include "VexoraV7.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using Entries = std::vector<std::pair<std::string, Json::Value>>;
using Texts = std::vector<std::string>;

Json::Value num(long long n) { return Json::Value(Json::Int64(n)); }

struct DeviceDecoder : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    std::shared_ptr<vextest::InstrumentModel> other = std::make_shared<vextest::InstrumentModel>();
    JSONObject master{R"({"DATA":{"G":[{},{}]}})"};
    VexoraV7 v7{&port, &master};

    DeviceDecoder() {
        port.attach("01", model);
        port.attach("02", other);
    }
    // The entries of one device-settings job whose first read answers
    // `lines`, paths without "$.DATA.G[g].", the final change mark left out.
    Entries decode(const Texts& lines, VexoraV7& object, const std::string& address = "01", unsigned short g = 0) {
        (address == "01" ? model : other)->setDeviceSettings("f1P19", lines);
        std::string G = address;
        std::unique_ptr<Telegram> result(object.ptgSetTask(G, g, 0xff, 0xff, TASK_PROGG, 0));
        const std::string prefix = "$.DATA.G[" + std::to_string(g) + "].";
        Entries out;
        for (const Json::Value& e : result->getRootValue()["INST"]["SET"]["VAL"]) {
            std::string path = e["DEST"]["PATH"].asString();
            if (!e["DEST"]["PATH"].isString() || path == prefix + "GCHG") continue;
            if (path.compare(0, prefix.size(), prefix) == 0) path.erase(0, prefix.size());
            out.emplace_back(path, e["VAL"]);
        }
        return out;
    }
    Entries decode(const Texts& lines) { return decode(lines, v7); }
};

TEST_F(DeviceDecoder, LineTable) {
    const struct {
        std::string line;
        Entries want;
    } cases[] = {
        {"GB Name\xF8", {{"GB.VAL", "Name\xC2\xB0"}}},
        {"VO VEX7 AB CD 1.23", {{"TYP.VAL", "VEX7"}, {"OPT.VAL", "ABCD"}, {"V.VAL", "1.23"}}},
        {"VO VEX7 AB 2 3", {{"TYP.VAL", "VEX7"}, {"OPT.VAL", "AB"}, {"V.VAL", "2 3"}}},  // a number ends the options
        {"SN 12345", {{"SN.VAL", "12345"}}},
        {"GE A5 Bx M3 D4", {{"ADR", "A5"}, {"COM.GA.VAL", num(5)}, {"MA", num(3)}, {"MDI", num(4)}}},
        {"HY 2.5", {{"PAR.HY.VAL", "02"}}},
        {"KF 10 1001", {{"PAR.FR.VAL", true}, {"PAR.CST.VAL", false}, {"PAR.S.VAL", true}}},
        {"WR 100xx10", {{"DLE.WR.VAL", num(3)}, {"DLE.AZS.VAL", true}, {"DLE.AZA.VAL", false}}},
        {"WR 025", {{"DLE.WR.VAL", num(0)}, {"DLE.AZS.VAL", false}, {"DLE.AZA.VAL", false}}},
        {"WR 999", {{"DLE.WR.VAL", num(255)}, {"DLE.AZS.VAL", false}, {"DLE.AZA.VAL", false}}},
        {"NR 12 1", {{"DLE.NR.VAL", "12"}, {"DLE.NRA.VAL", true}}},
        {"NR 12", {{"DLE.NR.VAL", "12"}, {"DLE.NRA.VAL", false}}},
        {"Z1 00:10:00 U  s", {{"DLE.ZYK.VAL", "00:10:00"}, {"DLE.ZYKS.VAL", false}, {"DLE.AM.VAL", num(3)}}},
        {"Z1 5 +  F", {{"DLE.ZYK.VAL", "5"}, {"DLE.ZYKS.VAL", true}, {"DLE.AM.VAL", num(2)}}},
        {"Z3 1.5 x =7", {{"DLE.AZ.VAL", "01.500"}, {"DLE.AZV.VAL", num(7)}}},
        {"KG abc!", {{"KAL.KG.VAL", "abc"}}},
        {"KG a!b", {{"KAL.KG.VAL", "a!b"}}},
        {"SD 12", {{"DLE.SD.VAL", "012"}}},
        {"TK  +2150", {{"CMP.TK.VAL", "0021.0"}}},
        {"LD  +1013.25", {{"CMP.LD.VAL", "01013"}}},
        {"CJ  +2250", {{"CMP.CJ.VAL", "022.00"}}},
        {"UB 12.5 V;11.8 V", {{"SV.UB.VAL", "12.5"}, {"AKKU.UBA.VAL", "12.5"}, {"AKKU.UBB.VAL", "11.8"}}},
        {"UB -", {{"SV.UB.VAL", "-"}, {"AKKU.UBA.VAL", "-"}, {"AKKU.UBB.VAL", "-"}}},
        {"US 7.5", {{"PAR.US.VAL", num(0)}}},
        {"US 10.5", {{"PAR.US.VAL", num(1)}}},
        {"US  10.6 V", {{"PAR.US.VAL", num(2)}}},
        {"UF  50 Hz", {{"PAR.UF.VAL", "50"}}},
        {"AT 12 h;13 h", {{"AKKU.ATA.VAL", "12"}, {"AKKU.ATB.VAL", "13"}}},
        {"AT 12;13", {{"AKKU.ATA.VAL", "12;13"}, {"AKKU.ATB.VAL", "13"}}},  // a word ends at a blank only
        {"AK -", {{"AKKU.AKA.VAL", "-"}, {"AKKU.AKB.VAL", "-"}}},
        {"RK 1 x;", {{"AKKU.RKA.VAL", "1"}, {"AKKU.RKB.VAL", "-"}}},
        {"LS 5 x;6 y", {{"AKKU.LSA.VAL", "5"}, {"AKKU.LSB.VAL", "6"}}},
        {"LM L2;L3",
         {{"AKKU.LMA.VAL", num(2)}, {"AKKU.LMA.VALT", "NORM"}, {"AKKU.LMB.VAL", num(3)}, {"AKKU.LMB.VALT", "FAST"}}},
        {"LM -", {{"AKKU.LMA.VAL", num(0)}, {"AKKU.LMA.VALT", "OFF"}, {"AKKU.LMB.VAL", num(0)}, {"AKKU.LMB.VALT", "-"}}},
        {"LM 7", {{"AKKU.LMA.VAL", num(7)}, {"AKKU.LMA.VALT", "ERROR"}, {"AKKU.LMB.VAL", num(0)}, {"AKKU.LMB.VALT", "-"}}},
        {"C4 2.500", {{"DLE.SCZ.VAL", "2.500"}}},
        {"M5 abc", {{"MAK.M5.VAL", "abc"}}},
        {"M9 x y", {{"MAK.M9.VAL", "x y"}}},
        // Keys that write nothing.
        {"ZZ 1", {}},
        {"UZ 12:00:00", {}},
        {"DA 01.01.16", {}},
        {"STAT x", {}},
        {"BR 9", {}},
        {"A", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(decode({c.line}), c.want);
    }
    EXPECT_FALSE(log.contains("DecodeG: line"));
}

TEST_F(DeviceDecoder, MalformedLinesAreSkippedAndTheRestDecoded) {
    const Texts bad = {"WR abc", "WR", "US x", "US", "KF 101", "CJ  +1"};
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        log.mark();
        EXPECT_EQ(decode({"SN 1", line, "KG x"}), (Entries{{"SN.VAL", "1"}, {"KAL.KG.VAL", "x"}}));
        EXPECT_TRUE(log.contains("VexoraV7: DecodeG: line [" + line + "] skipped: "));
    }
}

TEST_F(DeviceDecoder, StartAndStopModes) {
    const struct {
        const char* name;
        Texts lines;
        Entries want;
    } cases[] = {
        {"start by date",
         {"U1 ", "D1 01.02.16"},
         {{"DLE.STAZ.VAL", ""}, {"DLE.STAZ.HIDD", true}, {"DLE.STAM.VAL", num(2)}, {"DLE.STAD.VAL", "01.02.16"},
          {"DLE.STAD.HIDD", false}}},
        {"start by time",
         {"U1 12:00:00", "D1 "},
         {{"DLE.STAZ.VAL", "12:00:00"}, {"DLE.STAZ.HIDD", false}, {"DLE.STAM.VAL", num(1)}, {"DLE.STAD.VAL", ""},
          {"DLE.STAD.HIDD", true}}},
        {"no start", {"U1", "D1"},
         {{"DLE.STAZ.VAL", ""}, {"DLE.STAZ.HIDD", true}, {"DLE.STAM.VAL", num(0)}, {"DLE.STAD.VAL", ""},
          {"DLE.STAD.HIDD", true}}},
        {"no stop",
         {"U2 ", "D2 ", "MD 00:00:00"},
         {{"DLE.STOZ.VAL", ""}, {"DLE.STOZ.HIDD", true}, {"DLE.STOD.VAL", ""}, {"DLE.STOD.HIDD", true},
          {"DLE.STOM.VAL", num(0)}, {"DLE.MD.VAL", "00:00:00"}, {"DLE.MD.HIDD", true}}},
        {"stop after a duration",
         {"U2 ", "D2 ", "MD 01:30:00"},
         {{"DLE.STOZ.VAL", ""}, {"DLE.STOZ.HIDD", true}, {"DLE.STOD.VAL", ""}, {"DLE.STOD.HIDD", true},
          {"DLE.STOM.VAL", num(3)}, {"DLE.MD.VAL", "01:30:00"}, {"DLE.MD.HIDD", false}}},
        {"stop by time",
         {"U2 10:00:00", "D2 ", "MD "},
         {{"DLE.STOZ.VAL", "10:00:00"}, {"DLE.STOZ.HIDD", false}, {"DLE.STOD.VAL", ""}, {"DLE.STOD.HIDD", true},
          {"DLE.STOM.VAL", num(1)}, {"DLE.MD.VAL", ""}, {"DLE.MD.HIDD", true}}},
        {"stop by date",
         {"U2 10:00:00", "D2 01.01.17", "MD 00:00:00"},
         {{"DLE.STOZ.VAL", "10:00:00"}, {"DLE.STOZ.HIDD", false}, {"DLE.STOD.VAL", "01.01.17"},
          {"DLE.STOD.HIDD", false}, {"DLE.STOM.VAL", num(2)}, {"DLE.MD.VAL", "00:00:00"}, {"DLE.MD.HIDD", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.lines), c.want);
    }
}

TEST_F(DeviceDecoder, TheModeBelongsToItsInstrument) {
    decode({"U1 12:00:00"});
    EXPECT_EQ(v7.u8MemFlag, 1);
    // The next reply of the same instrument goes on from its mode ...
    EXPECT_EQ(decode({"D1 "}), (Entries{{"DLE.STAM.VAL", num(1)}, {"DLE.STAD.VAL", ""}, {"DLE.STAD.HIDD", true}}));
    // ... another instrument's does not.
    VexoraV7 second(&port, &master);
    EXPECT_EQ(decode({"D1 "}, second, "02", 1),
              (Entries{{"DLE.STAM.VAL", num(0)}, {"DLE.STAD.VAL", ""}, {"DLE.STAD.HIDD", true}}));
    EXPECT_EQ(second.u8MemFlag, 0);
    EXPECT_EQ(v7.u8MemFlag, 1);
}

TEST_F(DeviceDecoder, AllFiveReadsAreDecoded) {
    model->setDeviceSettings("f2P19", {"SN 7"});
    model->setDeviceSettings("P50", {"KG k"});
    model->setDeviceSettings("f4P19", {"HY 10"});
    model->setDeviceSettings("f5P19", {"C4 1.000"});
    std::string G = "01";
    model->setDeviceSettings("f1P19", {"GB g"});
    std::unique_ptr<Telegram> result(v7.ptgSetTask(G, 0, 0xff, 0xff, TASK_PROGG, 0));
    Texts paths;
    for (const Json::Value& e : result->getRootValue()["INST"]["SET"]["VAL"]) {
        if (e["DEST"]["PATH"].isString()) paths.push_back(e["DEST"]["PATH"].asString());
    }
    EXPECT_EQ(paths, (Texts{"$.DATA.G[0].GB.VAL", "$.DATA.G[0].SN.VAL", "$.DATA.G[0].KAL.KG.VAL", "$.DATA.G[0].PAR.HY.VAL",
                            "$.DATA.G[0].DLE.SCZ.VAL", "$.DATA.G[0].GCHG"}));
    EXPECT_EQ(result->getID(), 0);
    EXPECT_EQ(result->sdwDestination, 0);
}

}  // namespace
