#include "ComTask.h"

#include "JsonForm.h"
#include "Telegram.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using TALVERON::JSON::JSONObject;
using vextest::ComTaskProbe;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::DEVICENODE_G;
using ZELMARK::Fieldlink::JsonForm;

boost::posix_time::time_duration us(std::int64_t n) { return boost::posix_time::microseconds(n); }
constexpr std::int64_t kMs = 1000;

JSONObject defaultDocument() {
    Json::Value root = vextest::defaultMaster();
    return JSONObject(root);
}

TEST(ComTaskTimers, FiringTable) {
    struct Step {
        std::int64_t elapsedUs;
        std::uint32_t jobs;
        std::uint64_t sleepNs;
    };
    const struct {
        const char* name;
        std::function<void(ComTaskProbe&)> setup;
        std::vector<std::function<void(ComTaskProbe&)>> between;  // before each step after the first
        std::vector<Step> steps;
    } cases[] = {
        {"whole milliseconds above the period",
         [](ComTaskProbe&) {},
         {},
         {{2000 * kMs + 999, 0, 50000000}, {1, 0xC, 50000000}}},
        {"five seconds, stopped", [](ComTaskProbe&) {}, {}, {{5001 * kMs, 0x40200C, 50000000}}},
        {"request pending: no timer fires, they fire with their full time afterwards",
         [](ComTaskProbe& t) { t.bProgEvent = true; },
         {[](ComTaskProbe& t) { t.bProgEvent = false; }},
         {{400000 * kMs, 0, 0}, {0, 0x7f200C, 50000000}}},
        {"MEM tests 2, 0, 1, 3, 6 only; 4, 5, 7 fire after the read-out",
         [](ComTaskProbe& t) { t.u8Status = ComTask::STAT_MEM; },
         {[](ComTaskProbe& t) { t.u8Status = ComTask::STAT_RUN; }},
         {{400000 * kMs, 0x1202C, 50000000}, {0, 0x7e0000, 50000000}}},
        {"measuring outside MEM tests 2, 0, 1 only",
         [](ComTaskProbe& t) { t.u8MeasStatus = ComTask::MEAS_STARTED; },
         {},
         {{400000 * kMs, 0x200C, 50000000}}},
        {"Quandrel mode, 3 instruments: status every 9000 ms",
         [](ComTaskProbe& t) {
             t.bQuandrelMode = true;
             t.gList.u16Count = 3;
             t.u8MeasStatus = ComTask::MEAS_STARTED;
         },
         {},
         {{9000 * kMs + 999, 0x200C & ~0x4u, 50000000}, {1, 0x4, 50000000}}},
        {"Quandrel mode, no instrument: status on every pass of a millisecond",
         [](ComTaskProbe& t) {
             t.bQuandrelMode = true;
             t.u8MeasStatus = ComTask::MEAS_STARTED;
         },
         {},
         {{999, 0, 50000000}, {1, 0x4, 50000000}}},
        {"memory interval 0 in MEM: the read-out timer fires every pass",
         [](ComTaskProbe& t) {
             t.u8Status = ComTask::STAT_MEM;
             t.dmMem.vSetMemTimeCount(1);
             t.dmMem.bDecMemTime(0);
         },
         {},
         {{1 * kMs, 0x20, 50000000}, {1 * kMs, 0x20, 50000000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComTaskProbe task;
        c.setup(task);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (i > 0 && i - 1 < c.between.size()) c.between[i - 1](task);
            task.u32Jobs = 0;
            boost::posix_time::time_duration elapsed = us(c.steps[i].elapsedUs);
            EXPECT_EQ(task.U64Timer(elapsed), c.steps[i].sleepNs) << "step " << i;
            EXPECT_EQ(task.u32Jobs.load(), c.steps[i].jobs) << std::hex << "step " << i;
        }
    }
}

TEST(ComTaskTimers, AFiredTimerLogsItsWholeMillisecondsAndStartsAgain) {
    vextest::LogCapture log;
    ComTaskProbe task;
    task.bProgEvent = true;
    boost::posix_time::time_duration elapsed = us(7123 * kMs + 500);
    task.U64Timer(elapsed);
    task.bProgEvent = false;
    elapsed = us(0);
    task.U64Timer(elapsed);
    EXPECT_TRUE(log.contains("T-Status - 7123"));
    EXPECT_TRUE(log.contains("T-Synctime - 7123"));
    EXPECT_EQ(task.as64Timer[ComTask::TMR_STATUS], 0);
    EXPECT_EQ(task.as64Timer[ComTask::TMR_PROGM], 7123 * kMs + 500);  // counting on
    EXPECT_EQ(task.as64Timer[ComTask::TMR_DISP], 7123 * kMs + 500);   // only counts
}

TEST(ComTaskMaster, VersionCheckTable) {
    const struct {
        const char* version;  // nullptr: no member
        bool major, minor, refused;
    } cases[] = {
        {"1.2.7", false, false, false}, {"2.0", true, true, false},     {"1.3.4.5", false, true, false},
        {"1", false, false, false},     {nullptr, false, false, false}, {"1.x", false, false, true},
        {"1..2", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "none");
        vextest::LogCapture log;
        ComTaskProbe task;
        JSONObject master(R"({"DATA":{"G":[{}]},"SERV":{"INFO":{}}})");
        if (c.version) master.getRootValue()["SERV"]["INFO"]["VER"] = c.version;
        if (c.refused) {
            EXPECT_THROW(task.vSetMasterJson(&master), std::invalid_argument);
            EXPECT_EQ(task.strGetVersion(), "");
        } else {
            task.vSetMasterJson(&master);
            EXPECT_EQ(task.strGetVersion().substr(0, 8), "1.2.19 (");
        }
        // The copy is taken and the status set before the check.
        EXPECT_EQ(task.u8GetStatus(), ComTask::STAT_JINIT);
        EXPECT_EQ(task.jRoot()["SERV"], master.getRootValue()["SERV"]);
        EXPECT_FALSE(task.tgTelegram.bEmpty());
        EXPECT_EQ(log.contains("SW_MAJOR 1 <> Masterjson"), c.major);
        EXPECT_EQ(log.contains("SW_MINOR 2 <> Masterjson"), c.minor);
    }
}

// A document handed over again has been through the device side's
// telegrams: its first instrument node is blank, deleted or a found
// instrument's. The templates still come from the template node.
TEST(ComTaskMaster, ASecondHandOverKeepsTheNodeTemplates) {
    ComTaskProbe task;
    JSONObject master = defaultDocument();
    task.vSetMasterJson(&master);
    const Json::Value first = JsonForm::jGetDeviceNode(DEVICENODE_G, true);
    ASSERT_TRUE(first.isMember("DLE"));
    ASSERT_TRUE(first["ACT"].asBool());

    JSONObject applied(master);
    JSONObject::modifyByInstruction(applied, *task.tgTelegram.tpGet(), nullptr);  // the first telegram
    Json::Value found = first;
    found["ADR"] = "G00";
    const struct {
        const char* name;
        Json::Value node;  // null: the list is empty
    } documents[] = {
        {"blanked", applied.getRootValue()["DATA"]["G"][0]},
        {"found instrument", found},
        {"emptied list", Json::Value()},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        JSONObject again(master);
        Json::Value& list = again.getRootValue()["DATA"]["G"];
        if (d.node.isNull()) {
            list = Json::Value(Json::arrayValue);
        } else {
            list[0] = d.node;
        }
        task.vSetMasterJson(&again);
        EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_G, true), first);
    }
}

// A process that starts with a document of its own gets that document's
// template, also after others.
TEST(ComTaskMaster, ANewTemplateNodeReplacesTheOneSeen) {
    ComTaskProbe task;
    JSONObject master = defaultDocument();
    task.vSetMasterJson(&master);
    JSONObject other(master);
    other.getRootValue()["DATA"]["G"][0]["EXTRA"]["VAL"] = Json::Value();
    task.vSetMasterJson(&other);
    EXPECT_TRUE(JsonForm::jGetDeviceNode(DEVICENODE_G, true).isMember("EXTRA"));
    task.vSetMasterJson(&master);
    EXPECT_FALSE(JsonForm::jGetDeviceNode(DEVICENODE_G, true).isMember("EXTRA"));
}

struct ComTaskWithInstrument : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    JSONObject master = defaultDocument();
    ComTaskProbe task;

    ComTaskWithInstrument() {
        port.attach("00", model);
        task.vSetMasterJson(&master);
        task.vLink(&port, nullptr);
        task.gList.vNew(0);
        std::string address = "00";
        task.gList[0]->bInit(&port, address, 0, &task.jMaster);
        task.gList.u16Count = 1;
    }
    // Exchanges of one device-settings read (5 when not interrupted).
    std::size_t settingsRead() {
        const std::size_t before = model->instructions().size();
        delete task.gList[0]->ptgSetTask(0xff, 0xff, ZELMARK::Fieldlink::TASK_PROGG, 0);
        return model->instructions().size() - before;
    }
};

// A request interrupts the running instrument job only once the task is
// READY and no read-out start is running; the flag and bit 0x800 are set
// in every case, and the request handling lets the instruments work again.
TEST_F(ComTaskWithInstrument, RequestEventInterruptsOnlyFromReadyAndNotDuringAReadOutStart) {
    const struct {
        std::uint8_t status;
        std::uint32_t jobs;
        bool interrupted;
    } cases[] = {
        {ComTask::STAT_SEARCH, 0, false},
        {ComTask::STAT_READY, ZELMARK::Fieldlink::TASK_MEMSTART, false},
        {ComTask::STAT_READY, 0, true},
        {ComTask::STAT_MEM, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.status));
        task.u8Status = c.status;
        task.u32Jobs = c.jobs;
        task.vSetProgEvent();
        EXPECT_TRUE(task.bProgEvent);
        EXPECT_EQ(task.u32Jobs.load(), c.jobs | ComTask::JOB_PROGVALUE);
        EXPECT_EQ(settingsRead(), c.interrupted ? 0u : 5u);
        task.vJobProgValue();
        EXPECT_FALSE(task.bProgEvent);
        EXPECT_EQ(task.u32Jobs.load(), c.jobs);
        EXPECT_EQ(settingsRead(), 5u);
    }
}

// The sender's thread sets bit 0x800 while the bus thread sets and clears
// others: no change of either side is lost.
TEST(ComTaskThreads, JobWordChangesFromTwoThreadsAreNotLost) {
    ComTaskProbe task;
    std::atomic<bool> go{false};
    std::thread sender([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) task.vSetProgEvent();
    });
    go = true;
    for (int i = 0; i < 20000; ++i) {
        task.u32Jobs.fetch_or(0x4);
        task.u32Jobs.fetch_and(~0x4u);
    }
    sender.join();
    EXPECT_EQ(task.u32Jobs.load(), ComTask::JOB_PROGVALUE);
    EXPECT_TRUE(task.bProgEvent);
}

// bIncNoAnswer deactivates an instrument on the bus thread while a sender
// interrupts the instruments: the walk skips it instead of throwing.
TEST_F(ComTaskWithInstrument, InterruptingAnInstrumentThatJustDroppedOutDoesNotThrow) {
    task.u8Status = ComTask::STAT_RUN;
    std::atomic<bool> done{false};
    std::atomic<int> thrown{0};
    std::thread sender([&] {
        while (!done) {
            try {
                task.vSetProgEvent();
            } catch (...) {
                ++thrown;
            }
        }
    });
    std::string address = "00";
    for (int i = 0; i < 3000; ++i) {
        task.gList[0]->bInit(&port, address, 0, &task.jMaster);
        while (task.gList[0]->bIncNoAnswer()) {
        }
    }
    done = true;
    sender.join();
    EXPECT_EQ(thrown.load(), 0);
}

}  // namespace
