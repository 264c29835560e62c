#include "VexoraG.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "VexoraV7.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::FakeComPort;
using vextest::WireReply;
using ZELMARK::Fieldlink::TASK_PROGG;
using ZELMARK::Fieldlink::TASK_STOP;
using ZELMARK::Fieldlink::VexoraG;

struct Instrument : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    FakeComPort port;
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    VexoraG g;
    std::string address = "05";

    // bInit with the instrument answering `version` to "t0".
    bool init(const std::string& version) {
        port.pushReply(WireReply::data({version}));
        return g.bInit(&port, address, 3, &master);
    }
};

TEST_F(Instrument, VersionTable) {
    const struct {
        const char* answer;  // "" for silence
        bool result, active, rta, akku, datalog;
        const char* version;  // the kept text, "*" for the whole answer
    } cases[] = {
        {"RTA 7.05", true, false, true, false, false, "RTA 7.05"},
        {"DORQA  7.12 x", true, true, false, true, false, "DORQA  7.12"},
        {"V7.10", true, true, false, false, true, "*"},
        {"V6.20", false, false, false, false, true, "*"},
        {"no version", false, false, false, false, true, "*"},
        {"", false, false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        VexoraG fresh;
        log.mark();
        if (*c.answer == '\0') {
            port.pushError(ZELMARK::Fieldlink::ComPort::ERR_TIMEOUT);
        } else {
            port.pushReply(WireReply::data({c.answer}));
        }
        const std::string id = vextest::nextId(port.exchanges().empty() ? "Y9" : port.exchanges().back().id);
        EXPECT_EQ(fresh.bInit(&port, address, 3, &master), c.result);
        EXPECT_EQ(port.exchanges().back().instruction, "t0");
        EXPECT_EQ(fresh.bCheckActive(), c.active);
        EXPECT_EQ(fresh.bCheckRtaFlag(), c.rta);
        EXPECT_EQ(fresh.bCheckAkkuFlag(), c.akku);
        EXPECT_EQ(fresh.bCheckDlFlag(), c.datalog);
        const std::string whole = *c.answer ? "  05" + id + "F0\r\n" + c.answer + "\r\n" : "";
        EXPECT_EQ(fresh.VersionString(), std::string(c.version) == "*" ? whole : c.version);
        if (*c.answer == '\0') {
            EXPECT_TRUE(log.contains("VexoraG G05: Init no Answer 05!"));
        } else if (!c.result) {
            EXPECT_TRUE(log.contains("VexoraG G05: 05 is not V7!"));
        } else {
            EXPECT_TRUE(log.contains("VexoraG G05: 05/3 is act: " + std::to_string(c.active) +
                                     ", akku: " + std::to_string(c.akku) + ", rta: " + std::to_string(c.rta) +
                                     ", datalog: " + std::to_string(c.datalog)));
        }
    }
}

TEST_F(Instrument, SixthMissingAnswerDeactivates) {
    ASSERT_TRUE(init("V7.04"));
    g.vSetStartFlag(true);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(g.bIncNoAnswer()) << i;
    EXPECT_TRUE(g.bCheckActive());
    EXPECT_FALSE(g.bIncNoAnswer());
    EXPECT_FALSE(g.bCheckActive());
    EXPECT_FALSE(g.bCheckStartFlag());
    EXPECT_TRUE(log.contains("VexoraG G05: No answer 6 times -> device 05 deactivated!"));
    EXPECT_FALSE(g.bIncNoAnswer()) << "no reset by itself";
    EXPECT_TRUE(log.contains("No answer 7 times"));

    ASSERT_TRUE(init("V7.04")) << "a new search makes it active again";
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(g.bIncNoAnswer()) << i;
    g.vResetErrorStatus();
    EXPECT_TRUE(g.bIncNoAnswer());
}

TEST_F(Instrument, RequestFactorAndKonfigFlags) {
    EXPECT_EQ(g.u8GetRequestfactor(), 1);
    EXPECT_FALSE(g.bDecRequestfactor());
    for (int i = 2; i <= 10; ++i) EXPECT_TRUE(g.bIncRequestfactor());
    EXPECT_FALSE(g.bIncRequestfactor());
    EXPECT_EQ(g.u8GetRequestfactor(), 10);
    EXPECT_TRUE(g.bDecRequestfactor());
    EXPECT_EQ(g.u8GetRequestfactor(), 9);

    g.vSetKonfigFlags(0x5);
    EXPECT_TRUE(g.bCheckKonfigFlags(0x4));
    g.vDelKonfigFlags(0x4);
    EXPECT_FALSE(g.bCheckKonfigFlags(0x4));
    EXPECT_EQ(g.u32GetKonfigFlags(), 0x1u);
}

TEST_F(Instrument, ForwardingWhileInactiveThrowsItsText) {
    port.pushError(ZELMARK::Fieldlink::ComPort::ERR_TIMEOUT);
    ASSERT_FALSE(g.bInit(&port, address, 3, &master));
    const auto text = [](auto&& call) {
        try {
            call();
        } catch (const TALVERON::ErrorInfoException& e) {
            return std::string(e.what());
        }
        return std::string("no throw");
    };
    EXPECT_EQ(text([&] { g.ptgSetTask(0xff, 0xff, TASK_STOP, 0); }), "VexoraG::ptgSetTask - VexoraG G05: ");
    EXPECT_EQ(text([&] { g.ptgSetTask(nullptr, ZELMARK::Fieldlink::PROGTASK_VALUE); }),
              "VexoraG::ptgSetTask - VexoraG G05: ");
    EXPECT_EQ(text([&] { g.vInterrupt(); }), "VexoraG::vInterrupt - VexoraG G05: ");
    EXPECT_EQ(text([&] { g.vClearInterrupt(); }), "VexoraG::vClearInterrupt - VexoraG G05: ");
    EXPECT_EQ(text([&] { g.uiGetVexError(); }), "VexoraG::uiGetVexError - VexoraG G05: ");
    EXPECT_EQ(port.exchanges().size(), 1u) << "nothing sent";
}

TEST_F(Instrument, ForwardsJobsAndErrors) {
    ASSERT_TRUE(init("V7.04"));
    EXPECT_EQ(g.uiGetVexError(), 0u);
    port.pushReply(WireReply::accepted());
    std::unique_ptr<TALVERON::Telegram> result(g.ptgSetTask(0xff, 0xff, TASK_STOP, 0));
    EXPECT_EQ(port.exchanges().back().address, "05");
    EXPECT_EQ(port.exchanges().back().instruction, "X");
    EXPECT_EQ(result->getID(), 0x8000000);
    std::unique_ptr<TALVERON::Telegram> answer(g.ptgSetTask(nullptr, ZELMARK::Fieldlink::PROGTASK_SELECT));
    EXPECT_EQ(answer->sdwDestination, static_cast<int>(0x80000000u));
}

// A programming request must name the instrument it reaches: its path's
// device index is checked against the object's own.
TEST_F(Instrument, ProgrammingRequestsNameTheirInstrument) {
    master.getRootValue()["DATA"]["G"][3] = Json::Value(Json::objectValue);
    ASSERT_TRUE(init("V7.04"));  // device index 3
    const auto select = [&](const std::string& path) {
        TALVERON::Telegram request(ZELMARK::Fieldlink::JsonForm::strDataInstrSetValRaw);
        request.getRootValue()["INST"]["SET"]["VAL"][0]["DEST"]["PATH"] = path;
        std::unique_ptr<TALVERON::Telegram> answer(g.ptgSetTask(&request, ZELMARK::Fieldlink::PROGTASK_SELECT));
        return answer->getRootValue()["INST"]["SET"]["VAL"][0];
    };
    EXPECT_EQ(select("$.DATA.G[3].DLE.ZYK.VAL")["VAL"], Json::Value(Json::UInt(3)));
    EXPECT_TRUE(select("$.DATA.G[0].DLE.ZYK.VAL")["DEST"]["PATH"].isNull()) << "another instrument's path";
    g.vSetGidx(0);
    EXPECT_EQ(select("$.DATA.G[0].DLE.ZYK.VAL")["VAL"], Json::Value(Json::UInt(0)));
}

TEST(ErrorQueue, OldestFirstAndPendingFlag) {
    vextest::FakeProtocolServices services;
    FakeComPort port;
    JSONObject master;
    ZELMARK::Fieldlink::VexoraV7 v7(&port, &master);
    EXPECT_EQ(v7.u32PopVexError(), 0u);
    EXPECT_FALSE(v7.bVexErrorPending());
    v7.vPushVexError(ZELMARK::Fieldlink::VEX_PROTERROR_REFUSED);
    v7.vPushVexError(7);
    EXPECT_TRUE(v7.bVexErrorPending());
    EXPECT_EQ(v7.u32PopVexError(), 30000u);
    EXPECT_TRUE(v7.bVexErrorPending());
    EXPECT_EQ(v7.u32PopVexError(), 7u);
    EXPECT_FALSE(v7.bVexErrorPending());
}

TEST_F(Instrument, ReInitReplacesTheProtocolObject) {
    ASSERT_TRUE(init("V7.04"));
    log.mark();
    ASSERT_TRUE(init("V7.05"));
    // The mailbox learns the address with the first job.
    EXPECT_EQ(log.matching("VexoraV7: ~VexoraV7 G").size(), 1u);
    EXPECT_EQ(services.mem().calls, (std::vector<std::string>{"vReset", "vReset"}));
}

TEST_F(Instrument, FailedCreationKeepsTheOldProtocolObject) {
    ASSERT_TRUE(init("V7.04"));
    vextest::FakeProtocolServices::uninstall();
    log.mark();
    port.pushReply(WireReply::data({"DORQA 7.04"}));
    try {
        g.bInit(&port, address, 3, &master);
        ADD_FAILURE() << "no throw";
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "VexoraG::bInit(ComPort* pcp, _U8 gidx) failed");
    }
    vextest::FakeProtocolServices::install();
    EXPECT_TRUE(log.contains("VexoraG G05: "));
    EXPECT_FALSE(log.contains("~VexoraV7"));
    EXPECT_TRUE(g.bCheckAkkuFlag()) << "the flags of the check are set";
    EXPECT_TRUE(g.bCheckActive());
    port.pushReply(WireReply::accepted());
    std::unique_ptr<TALVERON::Telegram> result(g.ptgSetTask(0xff, 0xff, TASK_STOP, 0));
    EXPECT_EQ(result->getID(), 0x8000000) << "the old object still works";
}

// An interrupt from another thread while the bus thread replaces the
// protocol object again and again: it reaches either object, never a
// deleted one (ThreadSanitizer watches the swap).
TEST_F(Instrument, InterruptWhileInitReplacesTheProtocolObject) {
    auto model = std::make_shared<vextest::InstrumentModel>("V7.04");
    port.attach(address, model);
    ASSERT_TRUE(g.bInit(&port, address, 3, &master));

    std::atomic<bool> done{false};
    std::atomic<unsigned> interrupts{0};
    std::thread sender([&] {
        while (!done) {
            g.vInterrupt();
            ++interrupts;
        }
    });
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(g.bInit(&port, address, 3, &master));
    while (interrupts.load() < 10) std::this_thread::yield();
    done = true;
    sender.join();

    // The flag reaches the protocol object: the settings read gives up at once.
    g.vInterrupt();
    const std::size_t before = model->instructions().size();
    std::unique_ptr<TALVERON::Telegram> result(g.ptgSetTask(0xff, 0xff, TASK_PROGG, 0));
    EXPECT_EQ(model->instructions().size(), before);
    EXPECT_TRUE(log.contains("VexoraV7: TASK_PROGG interrupted!"));
    g.vClearInterrupt();
    std::unique_ptr<TALVERON::Telegram> again(g.ptgSetTask(0xff, 0xff, TASK_PROGG, 0));
    EXPECT_EQ(model->instructions().size(), before + 5);
}

}  // namespace
