#include "ComTask.h"

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "Telegram.h"

#include "ComTaskProbe.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using TALVERON::Telegram;
using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::JsonForm;

// One instrument in slot 0 that has missed five answers in a row: a hand-off
// that resets its error status lets it miss a sixth without dropping out.
struct HandOff : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    TALVERON::type_sigComEventTelegram signal;
    vextest::TelegramSink sink{signal};
    JSONObject master{R"({"DATA":{"G":[{}]}})"};
    ComTaskProbe task;

    HandOff() {
        port.attach("00", std::make_shared<vextest::InstrumentModel>());
        task.vSetMasterJson(&master);
        task.vLink(&port, &signal);
        task.gList.vNew(0);
        std::string address = "00";
        task.gList[0]->bInit(&port, address, 0, &task.jMaster);
        task.gList.u16Count = 1;
        for (int i = 0; i < 5; ++i) task.gList[0]->bIncNoAnswer();
        task.u8Status = ComTask::STAT_RUN;
    }
    // A telegram that sets "$.DATA.X" to 1, with this result word and destination.
    void fill(std::uint32_t word, int destination) {
        auto* t = new Telegram(JsonForm::strDataInstrSetValRaw);
        JsonForm::vInstrSetVal(t, 0, "$.DATA.X", Json::Value(1), 0, false);
        t->setID(static_cast<int>(word));
        t->sdwDestination = destination;
        t->sdwThirdWord = 10;
        t->sdwLevel = 5;
        task.tgTelegram = t;
    }
    bool errorStatusWasReset() { return task.gList[0]->bIncNoAnswer(); }
};

TEST_F(HandOff, ResultWordDestinationProgrammingIndexSuppressionAndGidx) {
    const struct {
        const char* name;
        std::uint32_t word;
        int destination;
        std::uint16_t prgIdx;
        bool suppress;
        std::uint16_t gidx;
        // expected
        std::uint32_t jobs, deferred;
        bool configChange, emitted, applied, reset;
        unsigned long konfig;
    } cases[] = {
        {"config and meas bits", 0x10008, 3, 100, false, 0, 0x10008, 0, true, true, true, true, 0x10008},
        {"programming request running", 0x10008, 3, 0, false, 0, 0, 0x10008, true, true, true, true, 0x10008},
        {"suppressed", 0x10008, 3, 100, true, 0, 0x10008, 0, false, true, true, true, 0},
        {"clients only", 0x8, 2, 100, false, 0, 0x8, 0, false, true, false, true, 0},
        {"master only", 0x8, 1, 100, false, 0, 0x8, 0, false, true, true, true, 0},
        {"no destination", 0x8, 0, 100, false, 0, 0x8, 0, false, false, false, true, 0},
        {"no new data", 0x8, -2147483647 - 1, 100, false, 0, 0x8, 0, false, false, false, true, 0},
        {"no instrument", 0x8, 3, 100, false, 255, 0x8, 0, false, true, true, false, 0},
        {"past the list", 0x8, 3, 100, false, 5, 0x8, 0, false, true, true, false, 0},
        {"other link error", 0x800008, 3, 100, false, 0, 0x8, 0, false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandOff& f = *this;
        ComTaskProbe& t = f.task;
        sink.clear();
        t.u32Jobs = 0;
        t.u32DeferredJobs = 0;
        t.bConfigChange = false;
        t.bConfigChangeSuppress = c.suppress;
        t.gList.u16GPrgIdx = c.prgIdx;
        t.jMaster.getRootValue()["DATA"].removeMember("X");
        t.gList[0]->vDelKonfigFlags(0xffffffff);
        t.gList[0]->vResetErrorStatus();
        for (int i = 0; i < 5; ++i) t.gList[0]->bIncNoAnswer();
        fill(c.word, c.destination);

        EXPECT_EQ(t.uiSetTelegram(c.gidx), c.word);
        EXPECT_EQ(t.u32Jobs.load(), c.jobs);
        EXPECT_EQ(t.u32DeferredJobs, c.deferred);
        EXPECT_EQ(t.bConfigChange, c.configChange);
        EXPECT_EQ(t.gList.u16TgIdx, c.gidx);
        ASSERT_EQ(sink.size(), c.emitted ? 1u : 0u);
        EXPECT_EQ(t.tgTelegram.bEmpty(), c.emitted);
        EXPECT_EQ(t.jRoot()["DATA"].isMember("X"), c.applied);
        EXPECT_EQ(t.gList[0]->u32GetKonfigFlags(), c.konfig);
        EXPECT_EQ(errorStatusWasReset(), c.reset);
        if (c.emitted) {
            Telegram out = sink.all()[0];
            EXPECT_EQ(out.getRootValue()["INST"]["CID"], Json::Value(out.getID()));
            EXPECT_EQ(out.sdwFirstWord, 1);
            EXPECT_EQ(out.sdwDestination, c.destination);
            EXPECT_EQ(out.sdwThirdWord, 0);
            EXPECT_EQ(out.sdwLevel, 20);
        }
    }
}

TEST_F(HandOff, TheCounterNumbersEachEmittedTelegramAndWrapsToZero) {
    for (int expected : {1, 2}) {
        fill(0, 2);
        task.vSetTelegram(255);
        EXPECT_EQ(sink.all().back().getID(), expected);
    }
    fill(0, 0);  // not emitted, not counted
    task.vSetTelegram(255);
    task.tgTelegram.vSetCount(2147483647);
    fill(0, 2);
    task.vSetTelegram(255);
    EXPECT_EQ(sink.all().back().getID(), 0);
    EXPECT_EQ(sink.size(), 3u);
}

// A word with the no-answer bit runs the check on the instrument that
// produced it: the sixth miss drops the only instrument out. The job bits
// of the word are still scheduled.
TEST_F(HandOff, NoAnswerRunsTheCheckAndIsNotEmitted) {
    fill(0x1000000 | 0x8, 3);
    task.vSetTelegram(0);
    EXPECT_EQ(task.u32Jobs.load(), 0x8u);
    EXPECT_FALSE(task.gList[0]->bCheckActive());
    EXPECT_EQ(task.gList.u16Count, 0);
    EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_SEARCH);
    // Only the inactive node went out.
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_FALSE(sink.lastSet("$.DATA.G[0]").isNull());
}

// The same word for no instrument (255) or past the list names no slot:
// nothing is indexed and the instrument at 0 is left alone.
TEST_F(HandOff, NoAnswerForNoInstrumentTouchesNone) {
    for (std::uint16_t gidx : {std::uint16_t(255), std::uint16_t(1), std::uint16_t(99)}) {
        SCOPED_TRACE(gidx);
        fill(0x1000000, 3);
        EXPECT_NO_THROW(task.vSetTelegram(gidx));
        EXPECT_TRUE(task.gList[0]->bCheckActive());
        EXPECT_EQ(task.gList.u16Count, 1);
        EXPECT_EQ(sink.size(), 0u);
    }
}

// The applier refuses the body (an index far past the list): the telegram
// has gone out already, the refusal is logged, nothing is thrown.
TEST_F(HandOff, ABodyTheOwnCopyRefusesIsLoggedAfterTheEmission) {
    auto* t = new Telegram(JsonForm::strDataInstrSetValRaw);
    JsonForm::vInstrSetVal(t, 0, "$.DATA.Y[5000]", Json::Value(1), 0, false);
    t->sdwDestination = 3;
    task.tgTelegram = t;
    EXPECT_NO_THROW(task.vSetTelegram(255));
    EXPECT_EQ(sink.size(), 1u);
    EXPECT_TRUE(log.contains("vSetTelegram: own copy refused the telegram"));
}

TEST_F(HandOff, EmptySlotAndMessageTelegrams) {
    delete task.tgTelegram.tpTransfer();
    try {
        task.tgTelegram.tpGet();
        FAIL();
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "Telegrammpointer empty!!!");
        EXPECT_EQ(e.cause(), "Unhandled Exception in ComTask::TGramm::tpGet");
    }
    EXPECT_THROW(task.tgTelegram.tpTransfer(), TALVERON::ExceptionLog);
    EXPECT_THROW(task.uiSetTelegram(255), TALVERON::ExceptionLog);

    TALVERON::type_pTelegram message = Telegram::generateMsgTelegram(1, 2, 7, 7, "text", TALVERON::MsgTypDialog,
                                                                     TALVERON::MsgIconNone, TALVERON::MsgSevDebug, -1);
    message->sdwLevel = 9;
    task.vSetMsgTelegram(message);
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink.all()[0].sdwLevel, 9);
    EXPECT_EQ(sink.all()[0].getID(), 0);
    EXPECT_FALSE(task.jRoot().isMember("INST"));
}

}  // namespace
