#pragma once
// A bus task on the default master JSON with scripted instruments in its
// list and its telegrams collected, for tests of single jobs.

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"
#include "ScriptedG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vextest {

struct ScriptedTask : ::testing::Test {
    LogCapture log;
    FakeProtocolServices services;
    TALVERON::type_sigComEventTelegram signal;
    TelegramSink sink{signal};
    Json::Value root = defaultMaster();
    TALVERON::JSON::JSONObject master{root};
    ComTaskProbe task;

    // The master handed over, the telegram signal linked, and one scripted
    // instrument in each slot.
    std::vector<ScriptedG*> install(const std::vector<std::uint16_t>& slots) {
        task.vSetMasterJson(&master);
        task.vLink(nullptr, &signal);
        return installScripted(task, slots);
    }
    std::uint32_t jobs() const { return task.u32Jobs.load(); }
};

}  // namespace vextest
