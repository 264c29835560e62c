// Any bytes as a sensor menu read from the instrument: one reply per line
// ("P" in front marks a parameter line, anything else is a configuration
// line), fed to the protocol object's menu of connector 0 between the menu
// machine's steps, as the sensor-menu job does; then every line, and a few
// beyond the menu, is turned into its master-JSON values. Every value must
// be of its kind, and the whole result must read back as JSON.
#include "FuzzDocument.h"
#include "JsonForm.h"
#include "JsonText.h"
#include "Logger.h"
#include "NullProtocolServices.h"
#include "VexoraV7.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ZELMARK::Fieldlink;

namespace {

const std::uint8_t* bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.c_str()); }

void feed(SensorMenu& menu, const std::string& reply) {
    if (!reply.empty() && reply[0] == 'P') {
        menu.vSensorDecodeParameter(bytes(reply.substr(1)));
    } else {
        menu.vSensorDecodeSkStr(bytes(reply));
    }
}

void check(const TALVERON::Telegram& result) {
    const std::string prefix = "$.DATA.G[0].M_[0].FM.MEN.I";
    for (const Json::Value& e : result.getRootValue()["INST"]["SET"]["VAL"]) {
        const std::string path = e["DEST"]["PATH"].asString();
        if (path.compare(0, prefix.size(), prefix) != 0) __builtin_trap();
        const std::string key = path.substr(path.rfind('.') + 1);
        const Json::Value& value = e["VAL"];
        if ((key == "T" || key == "DIM") && !value.isString()) __builtin_trap();
        if (key == "INP" && !(value.isObject() && value["AUT"] == 2 && value["MODE"].isString())) __builtin_trap();
        if (key == "INP" && value["MODE"] == "TI" && !value["TAB"].isArray()) __builtin_trap();
    }
    Json::Value back;
    if (!TALVERON::JSON::parse(TALVERON::JSON::toText(result.getRootValue()), back)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TALVERON::Logger::Instance().setLevel(5);
    vextest::installNullProtocolServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vextest::SilentPort port;
    static Json::Value document = [] {
        Json::Value d = fuzzDocument();
        Json::Value& channel = d["DATA"]["G"][0]["M_"][0]["M"][0];
        channel["MV"]["MW"]["VAL"] = "1.5";
        channel["BE"]["DIM"]["VAL"] = "\xC2\xB0" "C";
        channel["BEZ"]["KB"]["VAL"] = 7;
        return d;
    }();
    static TALVERON::JSON::JSONObject master(document);
    static VexoraV7 v7(&port, &master);

    const std::string input(reinterpret_cast<const char*>(data), size);
    v7.mapSensorMenu.clear();
    SensorMenu& menu = v7.mapSensorMenu[0];
    menu.vSensorStartMenue(0);
    TALVERON::Telegram result(JsonForm::strDataInstrSetValRaw);
    VexoraV7::MailBox& mb = v7.stMailBox;
    mb = VexoraV7::MailBox();
    mb.ptgResult = &result;
    mb.strG = "01";
    mb.u16Gidx = 0;
    mb.u8M_ = 0;

    std::uint8_t line = 0;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        feed(menu, input.substr(start, end - start));
        const std::uint8_t status = menu.ubSensorMenue(line);
        if (status == 4 || status == 5) {
            mb.u8M = line;
            v7.vDecodeSensorMenuLine();
            line = static_cast<std::uint8_t>((line + 1) % 20);
        }
        start = end + 1;
    }
    for (std::uint8_t i = 0; i < 20; ++i) {
        menu.ubSensorMenue(i);
        mb.u8M = i;
        v7.vDecodeSensorMenuLine();
    }
    check(result);
    mb.ptgResult = nullptr;
    return 0;
}
