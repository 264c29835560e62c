// Instrument object and jobs over the real link: the UART on a
// pseudo-terminal whose other side is the instrument emulator with a model
// of a version-7 instrument.
#include "VexoraG.h"

#include "Clock.h"
#include "ComPort.h"
#include "com.h"

#include "FakeClock.h"
#include "FakeProtocolServices.h"
#include "InstrumentEmulator.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using Texts = std::vector<std::string>;

constexpr int kNoData = static_cast<int>(0x80000000u);

struct OverTheLink : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(45296780);  // 12:34:56.78
    vextest::InstrumentEmulator emulator;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>("V7.04");
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    std::unique_ptr<ComPort> port;
    VexoraG g;
    std::string address = "01";

    OverTheLink() {
        TALVERON::setDefaultClock(clock);
        Com_SetTimeout(200);
        emulator.attach("01", model);
        Json::Value config;
        Json::Value& connection = config["INI"]["CONFIG"]["CONNECTION"];
        connection["CONNECTION_HWTYPE"] = "U";
        connection["CONNECTION_HWPATH"] = emulator.devicePath();
        connection["CONNECTION_HWSPEED"] = 921600;
        JSONObject settings(config);
        port = std::make_unique<ComPort>(settings);
    }
    ~OverTheLink() override {
        port.reset();
        Com_SetTimeout(COM_TIMEOUT_MS);
        TALVERON::setDefaultClock(nullptr);
    }
    std::unique_ptr<Telegram> run(TASKS job) { return std::unique_ptr<Telegram>(g.ptgSetTask(0xff, 0xff, job, 0)); }
    Texts received() { return model->instructions(); }
};

TEST_F(OverTheLink, InitialisesAFoundInstrument) {
    ASSERT_TRUE(port->bIsOpen());
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    EXPECT_TRUE(g.bCheckActive());
    EXPECT_TRUE(g.bCheckDlFlag());
    auto init = run(TASK_INIT);
    EXPECT_EQ(received(), (Texts{"t0", "X", "f3T12:34:56.78", "C04", "f6k3", "f5k-5"}));
    EXPECT_EQ(init->getID(), 0x8000000);
    EXPECT_EQ(init->sdwDestination, kNoData);
    EXPECT_EQ(model->clock(), "12:34:56.78");
    EXPECT_EQ(model->settings(), (std::map<std::string, std::string>{{"f5k", "-5"}, {"f6k", "3"}}));

    run(TASK_START);
    EXPECT_TRUE(model->running());
    run(TASK_STOP);
    EXPECT_FALSE(model->running());
    clock->advance(1000);
    run(TASK_SYNCTIME);
    EXPECT_EQ(received().back(), "f4T12:34:57.78");
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

TEST_F(OverTheLink, RefusedSettingEndsTheInit) {
    model->refuse("f5k.*");
    model->refuse("C04");
    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    auto init = run(TASK_INIT);
    EXPECT_EQ(received(), (Texts{"t0", "X", "f3T12:34:56.78", "C04"}));
    EXPECT_EQ(init->getID(), static_cast<int>(0x88000000u)) << "failed, after accepted steps";
    EXPECT_EQ(init->sdwDestination, 0);
    EXPECT_TRUE(log.contains("VexoraV7: Task 8000, Instr 24, G 01 error!"));

    model->answer("C04", {});  // accepted again
    init = run(TASK_INIT);
    const Texts all = received();
    EXPECT_EQ(Texts(all.end() - 5, all.end()), (Texts{"X", "f3T12:34:56.78", "C04", "f6k3", "f5k-5"}));
    EXPECT_EQ(model->settings(), (std::map<std::string, std::string>{{"f6k", "3"}})) << "a refused setting changes nothing";
    EXPECT_TRUE(log.contains("VexoraV7: Task 8000, Instr 32, G 01 error!"));
}

TEST_F(OverTheLink, SilenceAndOtherVersions) {
    std::string silent = "02";
    VexoraG nobody;
    EXPECT_FALSE(nobody.bInit(port.get(), silent, 1, &master));
    EXPECT_TRUE(log.contains("VexoraG G02: Init no Answer 02!"));

    auto old = std::make_shared<vextest::InstrumentModel>("V6.30");
    emulator.attach("03", old);
    std::string six = "03";
    VexoraG other;
    EXPECT_FALSE(other.bInit(port.get(), six, 2, &master));
    EXPECT_TRUE(log.contains("VexoraG G03: 03 is not V7!"));

    ASSERT_TRUE(g.bInit(port.get(), address, 0, &master));
    model->silence("S2");
    auto start = run(TASK_START);
    EXPECT_EQ(start->getID(), static_cast<int>(0x81000000u));
    EXPECT_TRUE(log.contains("VexoraV7: Task 2, SendReceiveError"));
    auto stop = run(TASK_STOP);
    EXPECT_EQ(stop->getID(), 0x8000000) << "the link recovers";
}

}  // namespace
