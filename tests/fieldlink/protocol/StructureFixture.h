#pragma once
// Fixture of the structure decoder tests: a protocol object on a scripted
// port with an instrument model, the node templates of the default master
// JSON, named display templates, and a master image the test seeds. Result
// telegrams are shown as numbered SET and DEL lines and applied to the image.
#include "DefaultMaster.h"
#include "VexoraV7.h"

#include "Disp.h"
#include "JSONObject.h"
#include "JsonForm.h"
#include "JsonText.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "InstrumentModel.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace structtest {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;
using TALVERON::Telegram;
using Texts = std::vector<std::string>;

inline Json::Value json(const std::string& text) {
    Json::Value out;
    if (!TALVERON::JSON::parse(text, out)) ADD_FAILURE() << "bad JSON in the test: " << text;
    return out;
}

inline std::string defaultMaster() {
    return vextest::defaultMasterText();
}

struct Structure : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    std::shared_ptr<vextest::InstrumentModel> model = std::make_shared<vextest::InstrumentModel>();
    JSONObject master{defaultMaster()};
    std::unique_ptr<VexoraV7> v7;
    std::string address = "01";

    Structure() {
        JsonForm::ptgInit(master.getRootValue());
        Disp::jM_Struct = json(R"({"disp":"M_"})");
        Disp::jM_AkkStruct = json(R"({"disp":"M_ akku"})");
        Disp::jMStruct = json(R"({"disp":"M"})");
        Disp::jMAkkStruct = json(R"({"disp":"M akku"})");
        Disp::jA_Struct = json(R"({"disp":"A_"})");
        Disp::jPStruct = json(R"({"disp":"P"})");
        for (const char* a : {"01", "85", "95"}) port.attach(a, model);
        v7 = std::make_unique<VexoraV7>(&port, &master);
    }
    // Instrument 0 of the image.
    void seed(const std::string& device) { master.getRootValue()["DATA"]["G"][0] = json(device); }
    Json::Value& device() { return master.getRootValue()["DATA"]["G"][0]; }

    std::unique_ptr<Telegram> run(TASKS job, std::uint8_t m_, std::uint8_t m) {
        return std::unique_ptr<Telegram>(v7->ptgSetTask(address, 0, m_, m, job, 0));
    }
    void apply(const Telegram& t) { JSONObject::modifyByInstruction(master, t, nullptr); }

    // A value, with node templates named.
    static std::string show(const Json::Value& v) {
        for (int level = 0; level <= 4; ++level) {
            static const char* const names[] = {"G", "M", "M_", "A_", "P"};
            for (bool active : {false, true}) {
                if (v.isObject() && v == JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(level), active)) {
                    return std::string("<") + names[level] + (active ? " active>" : " empty>");
                }
            }
        }
        return TALVERON::JSON::toText(v);
    }
    // "index path = value" of every SET entry with a path.
    static Texts sets(const Telegram& t) {
        Texts out;
        const Json::Value& list = t.getRootValue()["INST"]["SET"]["VAL"];
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            if (!list[i]["DEST"]["PATH"].isString()) continue;
            out.push_back(std::to_string(i) + " " + list[i]["DEST"]["PATH"].asString() + " = " + show(list[i]["VAL"]));
        }
        return out;
    }
    // "index path mode" of every DEL entry.
    static Texts dels(const Telegram& t) {
        Texts out;
        const Json::Value& list = t.getRootValue()["INST"]["DEL"]["VAL"];
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            out.push_back(std::to_string(i) + " " + list[i]["DEST"]["PATH"].asString() + " " +
                          std::to_string(list[i]["MODE"].asUInt()));
        }
        return out;
    }
    // The SET entries whose path contains `part`, without their index.
    static Texts setsAt(const Telegram& t, const std::string& part) {
        Texts out;
        for (const std::string& s : sets(t)) {
            const std::size_t space = s.find(' ');
            if (s.find(part) != std::string::npos) out.push_back(s.substr(space + 1));
        }
        return out;
    }
};

}  // namespace structtest
