// Any programming request: byte 0 picks the level (device, connector,
// channel, output module, port) and whether the instrument refuses, bytes
// 1 and 2 the connector or module and the channel or port, byte 3 the
// decimals of a connector's input; the rest is the path below the level, a
// NUL, and the value text. The encoder may raise a conversion error, never
// crash, and every instruction it sends must fit the request frame: at
// most 117 characters, no placeholder left (no '%' the value did not
// bring), no '*' (but a comment function at the start of a channel
// comment), no '|', no control character but one CR at the end.
#include "ComPort.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "Logger.h"
#include "NullProtocolServices.h"
#include "VexoraV7.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace ZELMARK::Fieldlink;

namespace {

std::string strRequestValue;

bool bFramable(const std::string& text) {
    if (text.find('%') != std::string::npos && strRequestValue.find('%') == std::string::npos) return false;
    if (text.empty() || text.size() > 117) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const bool comment = b == '*' && i == 8 && text[0] == 'E' && text.compare(5, 3, "f2$") == 0;
        if (b == '\r' && i + 1 == text.size()) continue;
        if (b == '|' || (b == '*' && !comment) || b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) {
            return false;
        }
    }
    return true;
}

// Accepts every instruction (or refuses it with a line "E1") after checking it.
class CheckingPort : public ComPort {
public:
    bool bRefuse = false;
    bool bSendReceive(const std::string&, const std::string& instruction) override {
        if (!bFramable(instruction)) std::abort();
        reply = bRefuse ? "  01A0F0\r\nE1\r\n" : "  01A0F0\r\n";
        return true;
    }
    char* pchGetAnswer() override { return &reply[0]; }
    std::string strGetID() override { return "A0"; }
    unsigned char u8GetError() override { return ERR_NONE; }
    void vReconnect() override {}

private:
    std::string reply;
};

Json::Value progDocument() {
    Json::Value d;
    TALVERON::JSON::parse(R"({"DATA":{"G":[{
        "M_":[{"ACT":true,"BENL":["0..20 mA","Pt100 )" "\xC2\xB0" R"(C",5,null],
               "M":[{"ACT":true,"ADR":"M010_0","BEZ":{"KB":{"VAL":"*TKessel|"}}},{"ACT":true,"ADR":"M01x"}]},
              {"ACT":true,"M":[{"ADR":"M011_12"}]}],
        "A_":[{"P":[{"INV":{"VAL":0},"VREL":{"VAL":3},"TDAC":{"VAL":1}},{"INV":{"VAL":"7"},"VREL":{"VAL":-4}},
                    {"INV":{"VAL":null},"VREL":{"VAL":"12"},"TDAC":{"VAL":"1"}}]}]}]}})",
                          d);
    return d;
}

SensorMenu menuOfConnector0() {
    SensorMenu menu;
    menu.vSensorStartMenue(0);
    for (const char* line : {"M1", "i00 ?z=Z|4.1|<-100|>500", "i01 ?t=A|8", "i02 Head", "M12", "i03 ?a=T|AUS|EIN"}) {
        menu.vSensorDecodeSkStr(reinterpret_cast<const std::uint8_t*>(line));
    }
    menu.vSensorDecodeParameter(reinterpret_cast<const std::uint8_t*>("z=12.5;t=Hallo;a=1"));
    menu.vSensorConfigInterpret(1, 0);
    return menu;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TALVERON::Logger::Instance().setLevel(5);
    vextest::installNullProtocolServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static CheckingPort port;
    static Json::Value document = progDocument();
    static TALVERON::JSON::JSONObject master(document);
    static VexoraV7 v7(&port, &master);
    static const SensorMenu menu = menuOfConnector0();

    const char* text = reinterpret_cast<const char*>(data + 4);
    const std::size_t rest = size - 4;
    const std::size_t split = strnlen(text, rest);
    std::string path(text, split);
    VexoraV7::MailBox& mb = v7.stMailBox;
    mb.strValue = split < rest ? std::string(text + split + 1, rest - split - 1) : std::string();
    strRequestValue = mb.strValue;
    mb.strG = "01";
    mb.u16Gidx = 0;
    mb.u8M_ = data[1];
    mb.u8M = data[2];
    mb.u32Status = 0;
    v7.u32InstrNr = VexoraV7::INST_NONE;
    v7.mapSensorMenu.clear();
    v7.mapSensorMenu[0] = menu;
    port.bRefuse = (data[0] & 0x80) != 0;
    while (v7.u32PopVexError() != 0) {
    }
    try {
        int result = 0;
        switch (data[0] % 5) {
            case 0: result = v7._ProgValueG(path); break;
            case 1: result = v7._ProgValueM_(path, data[3]); break;
            case 2: result = v7._ProgValueM(path); break;
            case 3: result = v7._ProgValueA_(path); break;
            default: result = v7._ProgValueP(path); break;
        }
        if (result < 0 || result > 7) std::abort();
    } catch (const std::exception&) {
        // a conversion error of the value, reported by the caller
    }
    return 0;
}
