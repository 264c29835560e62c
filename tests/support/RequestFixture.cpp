#include "RequestFixture.h"

#include "Clock.h"
#include "CommandRunner.h"
#include "JsonPath.h"
#include "JsonText.h"

#include <gtest/gtest.h>

namespace vextest {

using TALVERON::Telegram;
using ZELMARK::Fieldlink::ComTask;
using ZELMARK::Fieldlink::JsonForm;

Json::Value parsed(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

Telegram* FakeG::ptgSetTask(Telegram* request, ZELMARK::Fieldlink::PROGTASKS task) {
    const std::string path = request->getRootValue()["INST"]["SET"]["VAL"][0]["DEST"]["PATH"].asString();
    steps->push_back({path, task});
    if (task == ZELMARK::Fieldlink::PROGTASK_VALUE && onValue) onValue();
    if (task == ZELMARK::Fieldlink::PROGTASK_VALUE && throwOnValue) throw std::runtime_error("instrument step failed");
    auto* answer = new Telegram(JsonForm::strDataInstrSetValRaw);
    answer->sdwDestination = 0;
    JsonForm::vInstrSetVal(answer, 0, "$.TEST.STEP", Json::Value(Json::UInt(task)), 0, false);
    answer->setID(task == ZELMARK::Fieldlink::PROGTASK_VALUE ? valueId : 0);
    return answer;
}

ClockSeams::ClockSeams() {
    TALVERON::setDefaultClock(clock);
    TALVERON::setDefaultClockSetter(setter);
    TALVERON::setDefaultCommandRunner(runner);
}

ClockSeams::~ClockSeams() {
    TALVERON::setDefaultCommandRunner(nullptr);
    TALVERON::setDefaultClockSetter(nullptr);
    TALVERON::setDefaultClock(nullptr);
}

RequestFixture::RequestFixture() {
    task.vSetMasterJson(&master);
    task.vLink(&port, &signal);
    task.vLinkQueue(&sendQueue);
}

RequestFixture::~RequestFixture() = default;

void RequestFixture::search(const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses) {
        models.push_back(std::make_shared<InstrumentModel>("V7.04"));
        programming.install(*models.back());
        port.attach(a, models.back());
    }
    task.gList.u16Count = task.u8SearchG();
    task.u8Status = ComTask::STAT_RUN;
    sink.clear();
}

void RequestFixture::fakes(const std::vector<bool>& dataLogging) {
    for (std::size_t i = 0; i < dataLogging.size(); ++i) {
        const auto idx = static_cast<std::uint16_t>(i);
        task.gList.vNew(idx);
        task.gList[idx] = std::make_unique<FakeG>(steps, dataLogging[i]);
    }
    task.gList.u16Count = static_cast<std::uint16_t>(dataLogging.size());
    task.u8Status = ComTask::STAT_RUN;
}

void RequestFixture::setBoth(const std::string& path, const Json::Value& value) {
    for (Json::Value* doc : {&master.getRootValue(), &task.jMaster.getRootValue()}) {
        Json::Value* node = doc;
        for (const auto& step : TALVERON::JSON::JsonPath::compile(path)) {
            node = step.kind == TALVERON::JSON::PathStep::Index ? &(*node)[step.uIndex] : &(*node)[step.strKey];
        }
        *node = value;
    }
}

void RequestFixture::queueRaw(const Json::Value& setEntries) {
    auto telegram = std::make_unique<Telegram>(JsonForm::strDataInstrSetValRaw);
    telegram->getRootValue()["INST"]["SET"]["VAL"] = setEntries;
    TALVERON::type_pTelegram queued(std::move(telegram));
    sendQueue.enQueue(queued);
}

void RequestFixture::queue(const std::vector<Entry>& entries) {
    Json::Value set(Json::arrayValue);
    for (const auto& e : entries) {
        Json::Value entry;
        entry["DEST"]["PATH"] = e.first;
        entry["MODE"] = 0;
        entry["VAL"] = e.second;
        set.append(entry);
    }
    queueRaw(set);
}

void RequestFixture::serve(const std::vector<Entry>& entries) {
    queue(entries);
    task.vSetProgEvent();
    task.vJobProgValue();
}

std::vector<Sent> RequestFixture::sent() {
    std::vector<Sent> out;
    for (auto& t : sink.all()) {
        for (const Json::Value& e : t.getRootValue()["INST"]["SET"]["VAL"]) {
            if (e.isObject() && e["DEST"]["PATH"].isString()) {
                out.push_back({t.sdwDestination, e["DEST"]["PATH"].asString(), e["VAL"]});
            }
        }
    }
    return out;
}

std::vector<std::string> RequestFixture::paths() {
    std::vector<std::string> out;
    for (const Sent& s : sent()) out.push_back(s.path);
    return out;
}

}  // namespace vextest
