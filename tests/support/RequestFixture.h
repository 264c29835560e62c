#pragma once
// The bus task serving request telegrams on the test's thread: a send
// queue, a recording command runner, a recording clock setter on a fake
// clock, and instrument slots that are either found on the fake port
// (real protocol objects, InstrumentProgramming behind them) or scripted
// FakeG objects that record the programming steps they are asked for.

#include "ComTask.h"
#include "JsonForm.h"
#include "SendBufferQueue.h"

#include "ComTaskProbe.h"
#include "DefaultMaster.h"
#include "FakeClock.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "InstrumentProgramming.h"
#include "LogCapture.h"
#include "RecordingCommandRunner.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vextest {

using Entry = std::pair<std::string, Json::Value>;

// A JSON text as a value (a syntax error fails the test).
Json::Value parsed(const std::string& text);

// One SET entry as it left the task: the telegram's destination word with it.
struct Sent {
    int destination;
    std::string path;
    Json::Value value;
};

// An instrument whose programming steps are recorded; the value step
// answers with `valueId` or throws when `throwOnValue` is set.
class FakeG : public ZELMARK::Fieldlink::VexoraG {
public:
    struct Step {
        std::string path;
        ZELMARK::Fieldlink::PROGTASKS task;
    };
    explicit FakeG(std::shared_ptr<std::vector<Step>> log, bool dl = false) : steps(std::move(log)), bDl(dl) {}
    bool bCheckActive() override { return bOn; }
    bool bCheckDlFlag() override { return bDl; }
    TALVERON::Telegram* ptgSetTask(TALVERON::Telegram* request, ZELMARK::Fieldlink::PROGTASKS task) override;
    using VexoraG::ptgSetTask;

    std::shared_ptr<std::vector<Step>> steps;
    bool bDl = false;
    bool bOn = true;
    bool throwOnValue = false;
    int valueId = 0;
    std::function<void()> onValue;  // runs inside the value step
};

struct ClockSeams {
    ClockSeams();
    ~ClockSeams();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1700000000000ull);
    std::shared_ptr<RecordingClockSetter> setter = std::make_shared<RecordingClockSetter>();
    std::shared_ptr<RecordingCommandRunner> runner = std::make_shared<RecordingCommandRunner>();
};

class RequestFixture : public ClockSeams {
public:
    RequestFixture();
    ~RequestFixture();

    // Instruments found on the fake port at these addresses; each gets the
    // programming rules.
    void search(const std::vector<std::string>& addresses);
    // Scripted instruments in slots 0 .. n-1 (data-logging as given).
    void fakes(const std::vector<bool>& dataLogging);
    // Sets a member in both the caller's document and the task's copy.
    void setBoth(const std::string& path, const Json::Value& value);
    // Queues one telegram with these SET entries, or with the given
    // "INST"."SET"."VAL" array as it stands.
    void queue(const std::vector<Entry>& entries);
    void queueRaw(const Json::Value& setEntries);
    // Queues and serves.
    void serve(const std::vector<Entry>& entries);
    std::vector<Sent> sent();
    std::vector<std::string> paths();

    LogCapture log;
    FakeProtocolServices services;
    FakeComPort port;
    InstrumentProgramming programming;
    std::vector<std::shared_ptr<InstrumentModel>> models;
    TALVERON::type_sigComEventTelegram signal;
    TelegramSink sink{signal};
    Json::Value root = defaultMaster();
    TALVERON::JSON::JSONObject master{root};
    TALVERON::Fieldlink::SendBufferQueue sendQueue;
    ComTaskProbe task;
    std::shared_ptr<std::vector<FakeG::Step>> steps = std::make_shared<std::vector<FakeG::Step>>();
};

}  // namespace vextest
