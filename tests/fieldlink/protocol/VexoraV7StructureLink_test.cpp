// A full read of an emulated instrument's structure over the UART on a
// pseudo-terminal: connectors, range lists, channels, output modules and
// ports, each result applied to the master image as the bus task does.
#include "DefaultMaster.h"
#include "VexoraG.h"

#include "Clock.h"
#include "ComPort.h"
#include "JsonForm.h"
#include "com.h"

#include "EmulatedLink.h"
#include "FakeClock.h"
#include "FakeProtocolServices.h"
#include "InstrumentEmulator.h"
#include "InstrumentModel.h"
#include "InstrumentStructure.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;

std::string defaultMaster() {
    return vextest::defaultMasterText();
}

vextest::InstrumentStructure structure() {
    vextest::InstrumentStructure s;
    vextest::EmulatedConnector digital;
    digital.number = 0;
    digital.aver = "D7";
    digital.type = "PT100";
    digital.version = "1.10";
    digital.serial = "4711";
    digital.factor = "1,0";
    digital.interval = "12";
    digital.flag = "1";
    digital.ranges = {{"-200-850", "C", "850,0", "-200,0"}, {"0-100", "%", "100,0", "0,0"}};
    digital.channels = {{0, "B\\-200-850$\xF8" "C;K\\5;1K\\1;2$\\*Tinlet"}, {2, "B\\0-100;K\\4;1K\\1"}};
    vextest::EmulatedConnector analog;
    analog.number = 2;
    analog.aver = "A5";
    analog.type = "ANA";
    analog.serial = "9";
    analog.factor = "1";
    analog.interval = "6";
    analog.flag = "0";
    analog.channels = {{0, "B\\4-20mA;K\\5;1K\\3"}};
    s.connectors = {digital, analog};
    s.modules = {{0, "REL4", "W", "RTA V2.0", {{0, "NX2-8x1xC"}, {1, "Tx1-7"}}},
                 {1, "DAC", "", "DAC V1.0", {{0, "D01;M;00.2;+10.00V;0"}}}};
    return s;
}

struct StructureOverTheLink : ::testing::Test, vextest::EmulatedLink {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    JSONObject master{defaultMaster()};
    VexoraG g;
    std::string address = "01";

    StructureOverTheLink() : EmulatedLink(500) {
        JsonForm::ptgInit(master.getRootValue());
        master.getRootValue()["DATA"]["G"][0] = JsonForm::jGetDeviceNode(DEVICENODE_G, true);
        master.getRootValue()["DATA"]["G"][0]["M_"] = Json::Value(Json::arrayValue);
        master.getRootValue()["DATA"]["G"][0]["A_"] = Json::Value(Json::arrayValue);
        structure().install(*model);
    }
    int run(TASKS job, unsigned char m_, unsigned char m) {
        std::unique_ptr<Telegram> t(g.ptgSetTask(m_, m, job, 0));
        JSONObject::modifyByInstruction(master, *t, nullptr);
        return t->getID();
    }
    const Json::Value& device() { return master.getRootValue()["DATA"]["G"][0]; }
};

TEST_F(StructureOverTheLink, FullReadBuildsTheImage) {
    ASSERT_TRUE(port->bIsOpen());
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    EXPECT_EQ(run(TASK_PROGM_, 0, 0xff) & 0x80000000, 0);
    for (unsigned char c = 0; c < device()["M_CT"].asUInt(); ++c) {
        if (device()["M_"][c]["ACT"].asBool()) {
            EXPECT_EQ(run(TASK_PROGM_I, c, 0xff) & 0x80000000, 0) << int(c);
        }
    }
    EXPECT_EQ(run(TASK_PROGM, 0, 0) & 0x80000000, 0);
    EXPECT_EQ(run(TASK_PROGA, 0, 0) & 0x80000000, 0);
    EXPECT_EQ(run(TASK_PROGA_, 0, 0xff) & 0x80000000, 0);
    EXPECT_EQ(emulator.rejectedFrames(), 0u);

    const Json::Value& m_ = device()["M_"];
    EXPECT_EQ(device()["M_CT"].asInt(), 3);
    ASSERT_EQ(m_.size(), 3u);
    EXPECT_EQ(m_[1], JsonForm::jGetDeviceNode(DEVICENODE_M_, false));
    EXPECT_EQ(m_[0]["ADR"], "M010");
    EXPECT_EQ(m_[0]["TYP"]["VAL"], "PT100");
    EXPECT_EQ(m_[0]["V"]["VAL"], "1.10");
    ASSERT_EQ(m_[0]["BENL"].size(), 2u);
    EXPECT_EQ(m_[0]["BENL"][1], "0-100");
    EXPECT_EQ(m_[0]["BEL"][0], "C");
    EXPECT_EQ(m_[2]["BENL"].size(), 4u) << "analog: the standard tables";

    const Json::Value& ch = m_[0]["M"];
    EXPECT_EQ(m_[0]["MCT"].asInt(), 4);
    ASSERT_EQ(ch.size(), 4u);
    EXPECT_EQ(ch[0]["ADR"], "M010_0");
    EXPECT_EQ(ch[0]["BE"]["B"]["VAL"].asInt(), 0);
    EXPECT_EQ(ch[0]["B"]["VAL"], "\xC2\xB0" "C");
    EXPECT_EQ(ch[0]["MAX"], "850.0");
    EXPECT_EQ(ch[0]["MIN"], "-200.0");
    EXPECT_EQ(ch[0]["SK"]["BA"]["INP"]["MAX"], "1050.0");
    EXPECT_EQ(ch[0]["BEZ"]["FSEL"]["VAL"].asInt(), 5);
    EXPECT_FALSE(ch[1]["ACT"].asBool());
    EXPECT_EQ(ch[2]["BE"]["B"]["VAL"].asInt(), 1);
    EXPECT_EQ(ch[2]["MAX"], "100.0");
    EXPECT_FALSE(ch[3]["ACT"].asBool());
    EXPECT_EQ(m_[2]["M"][0]["ADR"], "M012_0");
    EXPECT_EQ(m_[2]["M"][0]["MAX"], "20.000") << "4-20mA of the standard tables, three decimals";
    EXPECT_EQ(m_[2]["M"][0]["MIN"], "4.000");
    EXPECT_EQ(services.comp().added, std::vector<std::string>({"0 0 0 *T"}));

    const Json::Value& a = device()["A_"];
    EXPECT_EQ(device()["A_CT"].asInt(), 2);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]["PCT"].asInt(), 2);
    EXPECT_EQ(a[0]["V"]["VAL"], "RTA V2.0");
    EXPECT_TRUE(a[0]["WD"]["VAL"].asBool());
    EXPECT_EQ(a[0]["P"][0]["ADR"], "P00");
    EXPECT_TRUE(a[0]["P"][0]["INV"]["VAL"].asBool());
    EXPECT_EQ(a[0]["P"][1]["VTRM"]["VAL"].asInt(), 2);
    EXPECT_EQ(a[1]["PCT"].asInt(), 1);
    EXPECT_EQ(a[1]["P"][0]["AA"]["VAL"], "10.00");
    EXPECT_EQ(a[1]["P"][0]["AA"]["DIM"], "V");
    EXPECT_EQ(a[1]["V"]["VAL"], "DAC V1.0");
}

}  // namespace
