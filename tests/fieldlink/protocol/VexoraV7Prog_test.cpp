// Programming encoders of the version-7 protocol object against the
// emulated instrument's programming rules: the instructions sent, the result
// code, the status word and the error queue, for every level.
#include "VexoraV7.h"

#include "Clock.h"

#include "FakeClock.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "InstrumentProgramming.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using vextest::WireReply;
using Texts = std::vector<std::string>;
using V7 = VexoraV7;

constexpr std::uint64_t kNow = 1482582645000;  // 24.12.2016 12:30:45 UTC

// Job bits of the levels.
constexpr std::uint32_t kG = 0x10000, kM_ = 0x4e0000, kM = 0x80000, kA = 0x200000;

// Connector 0 inactive; connector 1 with range names, channels 2 and 3 and
// a sensor menu; connector 2 without a menu. Module 1 with relay ports 2
// (INV 0, VREL 3, current output), 3 (INV "1", VREL 2) and 4 (INV unreadable).
const char* const kMaster = R"({"DATA":{"G":[{
  "M_":[{"ACT":false,"M":[{"ACT":true,"ADR":"M010_0"}]},
        {"ACT":true,"BENL":["0..20 mA","Pt100 \u00b0C",5],
         "M":[{"ACT":false},{"ACT":false},{"ACT":true,"ADR":"M011_2","BEZ":{"KB":{"VAL":"*TKessel"}}},{"ACT":true}]},
        {"ACT":true,"M":[{}]}],
  "A_":[{"P":[{}]},
        {"P":[{},{},{"INV":{"VAL":0},"VREL":{"VAL":3},"TDAC":{"VAL":1}},
              {"INV":{"VAL":"1"},"VREL":{"VAL":2},"TDAC":{"VAL":false}},{"INV":{"VAL":"x"}}]}]}]}})";

enum class Level { G, M_, M, A_, P };

struct Case {
    Level level;
    int a, b;  // connector or module, channel or port
    std::string path, value;
    Texts sent;
    int result;
    std::uint32_t status;
    std::vector<unsigned> refused;  // templates the instrument refuses
    bool queued;                    // 30000 on the error queue
    unsigned decimals;
    std::string log;

    Case refusing(std::vector<unsigned> numbers) const {
        Case c = *this;
        c.refused = std::move(numbers);
        return c;
    }
    Case queues() const {
        Case c = *this;
        c.queued = true;
        return c;
    }
    Case withDecimals(unsigned n) const {
        Case c = *this;
        c.decimals = n;
        return c;
    }
    Case logs(std::string line) const {
        Case c = *this;
        c.log = std::move(line);
        return c;
    }
};

Case make(Level level, int a, int b, std::string path, std::string value, Texts sent, int result,
          std::uint32_t status) {
    return Case{level, a, b, std::move(path), std::move(value), std::move(sent), result, status, {}, false, 0, ""};
}
Case G(std::string path, std::string value, Texts sent, int result, std::uint32_t status = kG) {
    return make(Level::G, 0xff, 0xff, path, value, sent, result, status);
}
Case M_(std::string path, std::string value, Texts sent, int result, std::uint32_t status = kM_, int connector = 1) {
    return make(Level::M_, connector, 0xff, path, value, sent, result, status);
}
Case M(std::string path, std::string value, Texts sent, int result, std::uint32_t status = kM, int channel = 2) {
    return make(Level::M, 1, channel, path, value, sent, result, status);
}
Case A(std::string path, std::string value, Texts sent, int result, std::uint32_t status = kA, int module = 1) {
    return make(Level::A_, module, 0xff, path, value, sent, result, status);
}
Case P(std::string path, std::string value, Texts sent, int result, std::uint32_t status = kA, int port = 2) {
    return make(Level::P, 1, port, path, value, sent, result, status);
}

struct Prog : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(kNow);
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    vextest::InstrumentProgramming instrument;
    JSONObject master{kMaster};
    std::unique_ptr<VexoraV7> v7;
    SensorMenu menu;

    Prog() {
        TALVERON::setDefaultClock(clock);
        instrument.install(*model);
        port.attach("01", model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
        // Lines 0 to 2 for channel 2: a number with one decimal, a text and
        // a choice; line 3 a heading; line 4 for a channel beyond one digit.
        menu.vSensorStartMenue(1);
        for (const char* line : {"M2", "i00 ?z=Z|4.1|<-100|>500", "i01 ?t=A|8", "i02 ?a=T|AUS|EIN", "i03 Head",
                                 "M12", "i04 ?b=Y|1"}) {
            menu.vSensorDecodeSkStr(reinterpret_cast<const std::uint8_t*>(line));
        }
        menu.vSensorDecodeParameter(reinterpret_cast<const std::uint8_t*>("z=12.5;t=Hallo;a=1;b=0"));
        menu.vSensorConfigInterpret(1, 0);
    }
    ~Prog() override {
        v7.reset();
        TALVERON::setDefaultClock(nullptr);
    }

    // Prepares the request state as the programming request does and runs
    // the level's encoder.
    int program(Level level, int a, int b, std::string path, const std::string& value, unsigned decimals = 0) {
        v7->mapSensorMenu[1] = menu;
        VexoraV7::MailBox& mb = v7->stMailBox;
        mb.strG = "01";
        mb.u16Gidx = 0;
        mb.u8M_ = static_cast<std::uint8_t>(a);
        mb.u8M = static_cast<std::uint8_t>(b);
        mb.strValue = value;
        mb.u32Status = 0;
        v7->u32InstrNr = VexoraV7::INST_NONE;
        switch (level) {
            case Level::G: return v7->_ProgValueG(path);
            case Level::M_: return v7->_ProgValueM_(path, static_cast<unsigned char>(decimals));
            case Level::M: return v7->_ProgValueM(path);
            case Level::A_: return v7->_ProgValueA_(path);
            case Level::P: return v7->_ProgValueP(path);
        }
        return -1;
    }
    Texts sentSince(std::size_t before) const {
        Texts out;
        const auto all = port.exchanges();
        for (std::size_t i = before; i < all.size(); ++i) out.push_back(all[i].instruction);
        return out;
    }
    std::vector<std::uint32_t> drainErrors() {
        std::vector<std::uint32_t> codes;
        while (const std::uint32_t code = v7->u32PopVexError()) codes.push_back(code);
        return codes;
    }
};

TEST_F(Prog, EveryKeyOfEveryLevel) {
    const Case cases[] = {
        // ---- Device ----
        G("DLE.ZYK.VAL", "", {"C11"}, 1),
        G("DLE.ZYK.VAL", "5", {"Z5"}, 7),
        G("DLE.ZYK.VAL", "5", {"Z5"}, 0, 0).refusing({V7::INST_SETZYK}),  // no queue at device level
        G("GB.VAL", "Kessel 1", {"f4$Kessel 1"}, 7),
        G("GB.VAL", "\r", {"f4$"}, 7),
        G("DLE.ZYKS.VAL", "1", {"I+\r"}, 7),
        G("DLE.ZYKS.VAL", "0", {"f5k4", "I-\r"}, 7),
        G("DLE.ZYKS.VAL", "0", {"f5k4", "I-\r"}, 7)
            .refusing({V7::INST_SETAZS})
            .logs("VexoraV7: ProgValueG-ZYKS clear: Error INST_SETAZS"),
        // The accepted pre-step does not make the refused instruction accepted.
        G("DLE.ZYKS.VAL", "0", {"f5k4", "I-\r"}, 0, 0).refusing({V7::INST_SETZYKS}),
        G("DLE.AZS.VAL", "1", {"f5k4"}, 7),
        G("DLE.AZS.VAL", "0", {"I+\r", "f5k-4"}, 7),
        G("DLE.AZS.VAL", "0", {"I+\r", "f5k-4"}, 0, 0).refusing({V7::INST_SETAZS}),
        G("DLE.AZS.VAL", "0", {"I+\r", "f5k-4"}, 7)
            .refusing({V7::INST_SETZYKS})
            .logs("VexoraV7: ProgValueG-AZS clear: Error INST_SETZYKS"),
        G("DLE.WR.VAL", "25", {"W25"}, 7, kG | kM),
        G("DLE.AZV.VAL", "3", {"f1W3"}, 7),
        G("DLE.AZ.VAL", "", {"T01000"}, 7),
        G("DLE.AZ.VAL", "00500", {"T00500"}, 7),
        G("DLE.STAZ.VAL", "123000", {"f1U123000"}, 7),
        G("DLE.STAZ.VAL", "", {"f1C10"}, 1),
        G("DLE.STAD.VAL", "", {"f1C13"}, 1),
        G("DLE.STOZ.VAL", "", {"f2C10"}, 1),
        G("DLE.STOD.VAL", "241216", {"f2d241216"}, 7),
        G("DLE.MD.VAL", "", {"f2C12"}, 1),
        // Start and stop modes: times 5 s and 1 s before now.
        G("DLE.STAM.VAL", "0", {"f1C10", "f1C13"}, 1),
        G("DLE.STAM.VAL", "", {"f1C10", "f1C13"}, 1),
        G("DLE.STAM.VAL", "1", {"f1C13", "f1U123040"}, 7),
        G("DLE.STAM.VAL", "2", {"f1U123040", "f1d241216"}, 7),
        G("DLE.STAM.VAL", "2", {"f1U123040"}, 0)
            .refusing({V7::INST_SETSTAZ})
            .logs("VexoraV7: ProgValueG-STAM: Error STAZ"),
        G("DLE.STOM.VAL", "0", {"f2C10", "f2C13", "f2C12"}, 1),
        G("DLE.STOM.VAL", "3", {"f2C10", "f2C13", "f2I010000"}, 7),
        G("DLE.STOM.VAL", "3", {"f2C10", "f2I010000"}, 7).refusing({V7::INST_CLRSTOZ}),
        G("DLE.STOM.VAL", "0", {"f2C10"}, 0).refusing({V7::INST_CLRSTOZ}).logs("VexoraV7: ProgValueG-STOM: Error STOZ"),
        G("DLE.STOM.VAL", "1", {"f2C12", "f2C13", "f2U123044"}, 7),
        G("DLE.STOM.VAL", "2", {"f2C12", "f2U123044", "f2d241216"}, 7),
        G("DLE.STOM.VAL", "2", {"f2C12"}, 0)
            .refusing({V7::INST_CLRMD})
            .logs("VexoraV7: ProgValueG-STOM-Time: Error DELMD"),
        G("DLE.STOM.VAL", "2", {"f2C12", "f2U123044"}, 0).refusing({V7::INST_SETSTOZ}),
        G("DLE.STOM.VAL", "9", {}, 0).logs("VexoraV7: ProgValueG-STOM: Invalid Index"),
        G("DLE.STOM.VAL", "259", {}, 0),  // not stop mode 3
        G("PAR.FR.VAL", "0", {"f6k-1"}, 7),
        G("PAR.FR.VAL", "1", {"f6k1"}, 7),
        G("PAR.CST.VAL", "0", {"f6k-2"}, 7),
        G("PAR.S.VAL", "1", {"f6k6"}, 7),
        G("PAR.HY.VAL", "", {"Y00"}, 1),
        G("PAR.HY.VAL", "0", {"Y00"}, 1),
        G("PAR.HY.VAL", "05", {"Y05"}, 7),
        G("PAR.US.VAL", "0", {"f1u060"}, 7),
        G("PAR.US.VAL", "1", {"f1u090"}, 7),
        G("PAR.US.VAL", "7", {"f1u120"}, 7),
        G("MAK.M5.VAL", "Ruhe|Ende", {"f-5$Ruhe?Ende\r"}, 7),
        G("MAK.M9.VAL", "", {"f-9$\r"}, 1),
        G("MAK.M4.VAL", "x", {}, 0),
        G("MAK.M5.VAL", std::string(120, 'x'), {}, 0).logs("VexoraV7: ProgValueG: Value not sendable, nothing sent"),
        G("CMP.LD.VAL", "01013", {"g01013"}, 7),
        G("CMP.LD.VAL", "", {"C43"}, 1),
        G("CMP.TK.VAL", "0215", {"f1g0215"}, 7),
        G("CMP.TK.VAL", "", {"C44"}, 1),
        G("CMP.LDX.VAL", "1", {}, 0),
        G("KAL.KG.VAL", "123456", {"f8d123456"}, 7),
        G("KAL.KG.VAL", "", {"f8d000000"}, 1),
        G("COM.GA.VAL", "3", {}, 0).logs("VexoraV7: ProgValueG: No valid instruction"),
        G("dle.zyk.VAL", "5", {}, 0),
        G("XYZ", "5", {}, 0),
        // No clear instruction: nothing sent.
        G("DLE.ZYKS.VAL", "", {}, 0),
        G("DLE.AZS.VAL", "\r", {}, 0),
        G("DLE.WR.VAL", "", {}, 0),
        G("DLE.AZV.VAL", "", {}, 0),
        G("PAR.FR.VAL", "", {}, 0),
        G("PAR.CST.VAL", "", {}, 0),
        G("PAR.S.VAL", "", {}, 0),
        G("PAR.US.VAL", "", {}, 0),
        // Framing and control characters never reach the wire.
        G("GB.VAL", "a*b", {}, 0),
        G("GB.VAL", "a|b", {}, 0),
        G("GB.VAL", "a\nb", {}, 0),
        G("GB.VAL", "a\rb", {}, 0),
        G("GB.VAL", "a\x1b", {}, 0),

        // ---- Connector ----
        M_("KAL.KF.VAL", "001250", {"E0010f9d001250"}, 7),
        M_("KAL.KF.VAL", "", {"E0010f9d000000"}, 1),
        M_("KAL.KINT.VAL", "12", {"E0010f9z12"}, 7),
        M_("KAL.KINT.VAL", "5", {"E0010f9z05"}, 7),
        M_("KAL.KINT.VAL", "0", {"E0010f9z00"}, 1),
        M_("KAL.KINT.VAL", "", {"E0010f9z00"}, 1),
        M_("KAL.KINT.VAL", "123", {}, 0).logs("VexoraV7: ProgValueM_: KINT value does not fit, nothing sent"),
        M_("KAL.KF.VAL", "1", {"E0010f9d1"}, 0, 0).refusing({V7::INST_SETKALKF}).queues(),
        M_("FM.MEN.I00.VAL", "125", {"E0012vz\\12.5\r", "E0010t5"}, 7).withDecimals(1),
        M_("FM.MEN.I00.VAL", "5", {"E0012vz\\.05\r", "E0010t5"}, 7).withDecimals(2),
        M_("FM.MEN.I00.VAL", "125", {"E0012vz\\125\r", "E0010t5"}, 7),
        M_("FM.MEN.I00.VAL", "", {"E0012vz\\0", "E0010t5"}, 1).withDecimals(1),
        M_("FM.MEN.I01.VAL", "Hallo", {"E0012vt\\Hallo\r", "E0010t5"}, 7),
        M_("FM.MEN.I01.VAL", "", {"E0012vt\\\r", "E0010t5"}, 3),
        M_("FM.MEN.I02.VAL", "1", {"E0012va\\1\r", "E0010t5"}, 7),
        M_("FM.MEN.I00.VAL", "125", {"E0012vz\\12.5\r"}, 0, 0)
            .withDecimals(1)
            .refusing({V7::INST_SETMEN})
            .queues(),
        M_("FM.MEN.I00.VAL", "125", {"E0012vz\\12.5\r", "E0010t5"}, 0, 0)
            .withDecimals(1)
            .refusing({V7::INST_SENSORACCEPT})
            .queues(),
        // Menu lines that cannot be programmed: nothing sent.
        M_("FM.MEN.I03.VAL", "1", {}, 0),  // heading, no parameter
        M_("FM.MEN.I04.VAL", "1", {}, 0),  // channel 12
        M_("FM.MEN.I05.VAL", "1", {}, 0),  // after the last line
        M_("FM.MEN.I18.VAL", "1", {}, 0).logs("VexoraV7: ProgValueM_: No menu line 18 of connector 1"),
        M_("FM.MEN.I.VAL", "1", {}, 0),
        M_("FM.MEN.I00.VAL", "1", {}, 0, kM_, 2),  // a connector without a menu
        M_("FM.MEN.I01.VAL", "a*b", {}, 0),
        M_("KAL.KF.VAL", "1", {}, 0, kM_, 9).logs("VexoraV7: ProgValueM_: No connector 9"),
        M_("KAL.XX.VAL", "1", {}, 0).logs("VexoraV7: ProgValueM_: No valid instruction"),

        // ---- Channel ----
        M("ACT", "0", {"E0012o-00"}, 6, kM | 0x20000).logs("VexoraV7: _ProgValueM send instr: E0012o-00"),
        M("ACT", "1", {"E0012o00"}, 6),
        M("BE.B.VAL", "0", {"E0012B0..20 mA"}, 2),
        M("BE.B.VAL", "1", {"E0012BPt100 \xF8" "C"}, 2),
        M("BE.B.VAL", "+1", {"E0012BPt100 \xF8" "C"}, 2),
        M("BE.B.VAL", "2", {}, 0),  // not a name
        M("BE.B.VAL", "3", {}, 0).logs("VexoraV7: ProgValueM: No range 3 of 3, nothing sent"),
        M("BE.B.VAL", "-1", {}, 0),
        M("BE.DIM.VAL", "mA", {"E0012f1$mA"}, 7),
        M("BE.DIM.VAL", "", {"E0012f1$\r"}, 1),
        M("BE.EF3.VAL", "0", {"E0012f2k-3"}, 3),
        M("BE.EF3.VAL", "1", {"E0012f2k3"}, 7),
        M("BE.EF1.VAL", "1", {"E0012f2k1"}, 7),
        M("BE.EF7.VAL", "1", {"E0012f2k7"}, 7),
        M("BE.EF8.VAL", "0", {"E0012f2k-8"}, 3),
        M("BE.EF6.VAL", "1", {}, 0),
        M("BE.B1.VAL", "1.5", {"E0012f1E0015"}, 7),
        M("BE.B1.VAL", "2", {"E0012f1E-0000"}, 1),
        M("BE.B2.VAL", "", {"E0012f2E-0000"}, 1),
        M("BE.MPX.VAL", "0", {"E0012f2m0"}, 1),
        M("BE.MPX.VAL", "3", {"E0012f2m3"}, 7),
        M("BEZ.KB.VAL", "Kessel", {"E0012f2$Kessel"}, 7),
        M("BEZ.KB.VAL", "", {"E0012f2$\r"}, 1),
        M("BEZ.KB.VAL", "*TKessel", {"E0012f2$*TKessel"}, 7),  // a comment function
        M("BEZ.KB.VAL", "*XKessel", {}, 0),
        M("BEZ.KB.VAL", "Kes*sel", {}, 0),
        M("BEZ.FSEL.VAL", "4", {"E0012f2$*PKessel\r"}, 7),
        M("BEZ.FSEL.VAL", "0", {"E0012f2$Kessel\r"}, 7),
        M("BEZ.FSEL.VAL", "0", {"E0013f2$\r"}, 3, kM, 3),  // no comment
        M("MDP.DMP.VAL", "05", {"E0012f1z05"}, 7),
        M("MDP.DMP.VAL", "00", {"E0012f1z00"}, 3),
        M("MDP.DMP.VAL", "", {"E0012f1z00"}, 3),
        M("MM.VAL", "0", {"E0012m0"}, 3),
        M("MM.VAL", "2", {"E0012m2"}, 7),
        M("MAU.AF.VAL", "0", {"E0012f1m0"}, 3),
        M("MAU.AF.VAL", "4", {"E0012f1m4"}, 7),
        M("MAU.ZF.VAL", "1", {"E0012z1"}, 3),
        M("MAU.ZF.VAL", "5", {"E0012z5"}, 7),
        M("MAU.ZF.VAL", "", {"E0012z01"}, 1),
        M("VM.VM.VAL", "0", {"E0012f1k0"}, 3),
        M("VM.VM.VAL", "2", {"E0012f1k2"}, 7),
        M("VM.VM.VAL", "", {"E0012f1k0"}, 1),
        M("VM.VM1.VAL", "0", {"E0012f1k0"}, 3),
        M("VM.VM1.VAL", "1", {"E0012f1k1"}, 7),
        M("VM.VM2.VAL", "0", {"E0012f1k1"}, 7),
        M("VM.VM3.VAL", "0", {"E0012f1k1"}, 7),
        M("VM.VM3.VAL", "5", {"E0012f1k3"}, 7),
        M("VM.VM4.VAL", "0", {"E0012f1k3"}, 7),
        M("VM.VM5.VAL", "1", {"E0012f1k5"}, 7),
        M("VM.VM6.VAL", "0", {"E0012f1k5"}, 7),
        M("VM.VM7.VAL", "0", {"E0012f1k6"}, 7),
        M("VM.VM7.VAL", "1", {"E0012f1k7"}, 7),
        M("VM.VM8.VAL", "1", {}, 0),
        M("GW.GWMA.VAL", "1000", {"E0012H1000"}, 7),
        M("GW.GWMA.VAL", "", {"E0012C08"}, 1),
        M("GW.GWMI.VAL", "", {"E0012C09"}, 1),
        M("GACT.AH.VAL", "0", {"E0012h0"}, 3),
        M("GACT.AH.VAL", "1", {"E0012h1"}, 7),
        M("GACT.AH.VAL", "", {"E0012h"}, 3),
        M("GACT.AL.VAL", "1", {"E0012l1"}, 7),
        M("GACT.RH.VAL", "P23", {"i23f9k2", "E0012f2R23"}, 7, kM | kA),
        M("GACT.RH.VAL", "P23", {"i23f9k2", "E0012f2R23"}, 7)
            .refusing({V7::INST_SETPK})
            .logs("VexoraV7: ProgValueM-JRH: error programming portvar"),
        M("GACT.RH.VAL", "1", {"E0012f2R-00"}, 1),
        M("GACT.RH.VAL", "", {"E0012f2R-00"}, 1),
        M("GACT.RL.VAL", "P5", {"i05f9k2", "E0012f3R5"}, 7, kM | kA),
        M("GACT.RL.VAL", "0", {"E0012f3R-00"}, 1),
        M("GACT.RH.VAL", "P123", {}, 0),
        M("GACT.RH.VAL", "Px", {}, 0),
        M("AOUT.AA.VAL", "20.0", {"E0012a20.0"}, 7),
        M("AOUT.AA.VAL", "", {"E0012C16"}, 1),
        M("AOUT.AE.VAL", "", {"E0012C17"}, 1),
        M("SK.BA.VAL", "", {"E0012C06"}, 1),
        M("SK.FA.VAL", "5", {"E0012F5"}, 7),
        M("SK.EX.VAL", "0", {"E0012V0"}, 1),
        M("SK.EX.VAL", "3", {"E0012V3"}, 7),
        M("KW.NP.VAL", "", {"E0012f1C06"}, 1),
        M("KW.ST.VAL", "1", {"E0012f1F1"}, 7),
        M("KW.SW.VAL", "", {"E0012f2g\r"}, 3),
        M("KW.SW.VAL", "12", {"E0012f2g12"}, 7),
        M("Q.VAL", "", {"E0012Q00000"}, 1),
        M("Q.VAL", "12345", {"E0012Q12345"}, 7),
        M("Q.VAL", "1", {"E0012Q1"}, 0, 0).refusing({V7::INST_SETQ}).queues(),
        M("FCT.MMW.CMAW.VAL", "1", {"E0012C02"}, 4, kM | 0x8),
        M("FCT.MMW.CMIW.VAL", "1", {"E0012C03"}, 4, kM | 0x8),
        M("FCT.MMW.CMTW.VAL", "1", {"E0012C14"}, 4, kM | 0x8),
        M("FCT.MMW.CAW.VAL", "", {"E0012C18"}, 4, kM | 0x8),
        M("FCT.ZERT.VAL", "1", {"E0012f5C01"}, 4, kM | 0x8),
        M("FCT.ZER.VAL", "1", {"E0012C01"}, 4, kM | 0x8),
        M("FCT.ADJ.VAL", "1", {"E0012f1C01"}, 4, kM | 0x8),
        M("FCT.SET.VAL", "1", {"E0012f2C01"}, 4, kM | 0x8),
        M("FCT_.MMW.CAW.VAL", "1", {"E0012C18"}, 5),
        M("FCT_.ZER.VAL", "1", {}, 0),
        M("XX.VAL", "1", {}, 0).logs("VexoraV7: ProgValueM: No valid instruction"),
        M("Q.VAL", "1", {}, 0, kM, 7).logs("VexoraV7: ProgValueM: No channel 1.7"),
        M("Q.VAL", "1", {}, 0, kM, 12),
        // No clear instruction: nothing sent.
        M("BE.EF3.VAL", "", {}, 0),
        M("BE.MPX.VAL", "", {}, 0),
        M("MM.VAL", "", {}, 0),
        M("MAU.AF.VAL", "", {}, 0),
        M("VM.VM2.VAL", "", {}, 0),

        // ---- Output module ----
        A("WD.VAL", "1", {"i10o19"}, 7).logs("VexoraV7: _ProgValueA_: i10o19"),
        A("WD.VAL", "0", {"i10o-19"}, 7),
        A("WD.VAL", "", {"i10o-19"}, 1),
        A("WD.VAL", "1", {"i10o19"}, 0, 0)
            .refusing({V7::INST_SETWD})
            .queues()
            .logs("VexoraV7: _ProgValueA_ Error: 30000"),
        A("XX.VAL", "1", {}, 0).logs("VexoraV7: _ProgValueA_: No valid instruction"),
        A("WD.VAL", "1", {}, 0, kA, 3),

        // ---- Port ----
        P("TDAC.VAL", "1", {"i12f9A1"}, 7).logs("VexoraV7: _ProgValueP: i12f9A1"),
        P("VREL.VAL", "2", {"i12f9k2"}, 7),
        P("VREL.VAL", "0", {"i12f9k0"}, 7),
        P("VREL.VAL", "1", {}, 0),
        P("VREL.VAL", "5", {}, 0),
        P("VREL.VAL", "7", {}, 0),
        P("VREL.VAL", "1", {"i13f9k-1"}, 7, kA, 3),
        P("VREL.VAL", "2", {}, 0, kA, 4),  // INV unreadable
        P("VDAC.VAL", "1", {"i12f9E0012"}, 7).logs("VexoraV7: _ProgValueP-ACH: a_:1, a:2 -> 0012"),
        P("VDAC.VAL", "2", {"i12f9E-0001"}, 7),
        P("VDAC.VAL", "0", {}, 0),
        P("VDAC.VAL", "3", {}, 0),
        P("VTRN.VAL", "0", {"i12f9k0"}, 7),
        P("VTRN.VAL", "4", {"i12f9k4"}, 7),
        P("VTRN.VAL", "2", {}, 0),
        P("VTRM.VAL", "1", {"i12f9k-6"}, 7),
        P("VTRM.VAL", "7", {}, 0),
        P("INV.VAL", "1", {"i12f9k-3"}, 7),
        P("INV.VAL", "0", {"i12f9k3"}, 7),
        P("INV.VAL", "1", {}, 0, kA, 4),  // no VREL
        P("REL.VAL", "1", {"f1R12"}, 4),
        P("REL.VAL", "0", {"f1R-12"}, 4),
        P("REL.VAL", "", {"f1R-12"}, 4),
        P("AA.VAL", "12.5", {"i12f9a00250"}, 7).logs("VexoraV7: _ProgValueP: AA-Value 00250"),
        P("AA.VAL", "12,5", {"i12f9a00250"}, 7),
        P("AA.VAL", "6000", {"i12f9a12000"}, 7),
        P("AA.VAL", "20000", {"i12f9a20000"}, 7),
        P("AA.VAL", "70000", {"i12f9a20000"}, 7),
        P("AA.VAL", "12.5", {"i13f9a125"}, 7, kA, 3),  // no current output
        P("ACH.VAL", "M011_2", {"i12f9E0012"}, 7),
        P("ACH.VAL", "M0112_3", {"i12f9E0123"}, 7),
        P("ACH.VAL", "M01", {}, 0),
        P("ACH.VAL", "M01x_2", {}, 0),
        P("ACH.VAL", "M011_", {}, 0),
        P("ACH.VAL", "M011_12", {}, 0),
        P("AACT.VAL", "0", {"i12f7E0.9"}, 7),
        P("AACT.VAL", "1", {"i12f7E0.0"}, 7),
        P("MAK.VAL", "1", {"i12f9k-5"}, 7),
        P("MAK.VAL", "0", {"i12f9k0"}, 7),
        P("MAK.VAL", "3", {"i12f9k0"}, 7),
        P("REL.VAL", "1", {"f1R12"}, 0, 0)
            .refusing({V7::INST_SETREL})
            .queues()
            .logs("VexoraV7: _ProgValueP Error: 30000"),
        P("XX.VAL", "1", {}, 0).logs("VexoraV7: ProgValueP: No valid instruction"),
        P("REL.VAL", "1", {}, 0, kA, 7).logs("VexoraV7: ProgValueP: No port 1.7"),
        // No clear instruction: nothing sent.
        P("TDAC.VAL", "", {}, 0),
        P("VTRN.VAL", "", {}, 0),
        P("VTRM.VAL", "", {}, 0),
        P("INV.VAL", "", {}, 0),
        P("MAK.VAL", "", {}, 0),
        P("VREL.VAL", "", {}, 0),
        P("ACH.VAL", "", {}, 0),
        P("AACT.VAL", "", {}, 0),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " = \"" + c.value + "\" at " + std::to_string(c.a) + "." + std::to_string(c.b));
        instrument.acceptAll();
        for (const unsigned n : c.refused) instrument.refuse(n);
        instrument.clear();
        log.mark();
        const std::size_t before = port.exchanges().size();

        EXPECT_EQ(program(c.level, c.a, c.b, c.path, c.value, c.decimals), c.result);
        EXPECT_EQ(sentSince(before), c.sent);
        EXPECT_EQ(v7->stMailBox.u32Status, c.status);
        EXPECT_EQ(v7->bVexErrorPending(), c.queued);
        EXPECT_EQ(drainErrors(), c.queued ? std::vector<std::uint32_t>{VEX_PROTERROR_REFUSED}
                                          : std::vector<std::uint32_t>{});
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
        // Each instruction sent is one of the instrument's templates, refused
        // exactly where the case says.
        const auto received = instrument.received();
        ASSERT_EQ(received.size(), c.sent.size());
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].instruction, c.sent[i]);
            const bool refused = std::find(c.refused.begin(), c.refused.end(), received[i].number) != c.refused.end();
            EXPECT_EQ(received[i].refused, refused) << received[i].instruction;
        }
    }
}

TEST_F(Prog, FailedSendsProgramNothing) {
    const struct {
        Case request;
        std::vector<bool> fails;  // per exchange: the port fails it
    } cases[] = {
        {G("DLE.ZYK.VAL", "5", {"Z5"}, 0, 0x1000000), {true}},  // the port's error stays in the status word
        {G("DLE.ZYKS.VAL", "0", {"f5k4", "I-\r"}, 7), {true, false}},  // the pre-step's failure does not stop it
        {G("DLE.STOM.VAL", "1", {"f2C12"}, 0), {true}},  // no instruction after it
        {M_("KAL.KF.VAL", "1", {"E0010f9d1"}, 0), {true}},
        {M_("FM.MEN.I02.VAL", "1", {"E0012va\\1\r", "E0010t5"}, 0), {false, true}},
        {M("Q.VAL", "1", {"E0012Q1"}, 0), {true}},
        {M("GACT.RH.VAL", "P23", {"i23f9k2", "E0012f2R23"}, 7), {true, false}},
        {A("WD.VAL", "1", {"i10o19"}, 0), {true}},
        {P("REL.VAL", "1", {"f1R12"}, 0), {true}},
    };
    for (const auto& c : cases) {
        const Case& r = c.request;
        SCOPED_TRACE(r.path + " = " + r.value);
        for (const bool fail : c.fails) {
            if (fail) {
                port.pushError(ComPort::ERR_TIMEOUT);
            } else {
                port.pushReply(WireReply::accepted());
            }
        }
        const std::size_t before = port.exchanges().size();
        EXPECT_EQ(program(r.level, r.a, r.b, r.path, r.value), r.result);
        EXPECT_EQ(sentSince(before), r.sent);
        EXPECT_EQ(v7->stMailBox.u32Status, r.status);
        EXPECT_FALSE(v7->bVexErrorPending()) << "a failed send is no refusal";
    }
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error 16777216!"));
}

TEST_F(Prog, ValuesThatAreNoNumberRaise) {
    const struct {
        std::string path, value;
    } cases[] = {{"BE.B.VAL", "x"}, {"BE.B.VAL", ""}, {"BE.B.VAL", "1.5"}, {"BEZ.FSEL.VAL", ""}, {"BEZ.FSEL.VAL", "-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " = " + c.value);
        EXPECT_ANY_THROW(program(Level::M, 1, 2, c.path, c.value));
    }
    EXPECT_TRUE(port.exchanges().empty());
}

TEST_F(Prog, MenuLinesAfterTheLastOneReadAreNotProgrammed) {
    // A shorter menu read again: lines 2 to 4 are left from before.
    for (const char* line : {"M2", "i00 ?z=Z|4.1|<-100|>500", "i01 ?t=A|8"}) {
        menu.vSensorDecodeSkStr(reinterpret_cast<const std::uint8_t*>(line));
    }
    EXPECT_EQ(program(Level::M_, 1, 0xff, "FM.MEN.I02.VAL", "1"), 0);
    EXPECT_TRUE(port.exchanges().empty());
    EXPECT_EQ(program(Level::M_, 1, 0xff, "FM.MEN.I01.VAL", "x"), 7);
}

TEST_F(Prog, TheInstrumentHoldsWhatWasAccepted) {
    EXPECT_EQ(program(Level::G, 0xff, 0xff, "DLE.ZYK.VAL", "5"), 7);
    ASSERT_TRUE(instrument.programmed(V7::INST_SETZYK));
    EXPECT_EQ(instrument.programmed(V7::INST_SETZYK)->fields, Texts{"5"});

    EXPECT_EQ(program(Level::M_, 1, 0xff, "FM.MEN.I00.VAL", "125", 1), 7);
    EXPECT_EQ(instrument.programmed(V7::INST_SETMEN)->fields, (Texts{"001", "2", "z", "12.5\r"}));
    EXPECT_EQ(instrument.programmed(V7::INST_SENSORACCEPT)->fields, Texts{"001"});
    EXPECT_EQ(v7->mapSensorMenu.at(1).ubSensorGetLineIdxMax(), 0) << "the menu is read anew";
    EXPECT_EQ(v7->mapSensorMenu.at(1).pstSensorGetSensorkonfig(0)->uwParameterCode, 0);

    instrument.refuse(V7::INST_SETPAA);
    EXPECT_EQ(program(Level::P, 1, 2, "AA.VAL", "100"), 0);
    EXPECT_FALSE(instrument.programmed(V7::INST_SETPAA)) << "a refused value is not held";
    instrument.refuse(V7::INST_SETPAA, false);
    EXPECT_EQ(program(Level::P, 1, 2, "AA.VAL", "100"), 7);
    EXPECT_EQ(instrument.programmed(V7::INST_SETPAA)->fields, (Texts{"1", "2", "00200"}));
}

}  // namespace
