// Any bytes as a programming request: byte 0 picks the task (bits 0-1:
// selection, value, automatic input on, an unknown task), how the value is
// given (bits 2-3: text, JSON text, boolean, null) and whether the
// instrument accepts (bit 4; else every exchange fails); the rest is the
// path, then a NUL and the value. No request may make ptgSetTask throw (on
// the bus thread that would end the thread); whatever the protocol object
// sends must make a frame without delimiters or control characters inside
// it (but the comment function a channel comment may begin with), and every
// answer entry must name one node.
#include "ComPort.h"
#include "CompensateService.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"
#include "MemV7Service.h"
#include "NullProtocolServices.h"
#include "VexoraV7.h"
#include "com.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

using namespace ZELMARK::Fieldlink;

namespace {

// A comment function at the start of a channel comment "E<ccc><c>f2$...".
bool bCommentFunction(const std::string& instruction, std::size_t i) {
    return i == 8 && instruction[0] == 'E' && instruction.compare(5, 3, "f2$") == 0 && i + 1 < instruction.size() &&
           std::string("JPTR").find(instruction[i + 1]) != std::string::npos;
}

// Accepts every exchange, or fails it, after checking what would go on the wire.
class CheckingPort : public vextest::SilentPort {
public:
    bool bAccept = false;
    bool bSendReceive(const std::string& address, const std::string& instruction) override {
        for (std::size_t i = 0; i < instruction.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(instruction[i]);
            const bool finalCr = c == '\r' && i + 1 == instruction.size();
            if ((c == '*' && !bCommentFunction(instruction, i)) || c == '|' || c == 0 || (c < 0x20 && !finalCr)) {
                std::abort();
            }
        }
        char frame[COM_FRAME_SIZE];
        if (Com_BuildFrame(frame, sizeof frame, address.c_str(), "A0", instruction.c_str()) < 0) std::abort();
        reply = "  " + address + "A0F0\r\n";
        return bAccept;
    }
    char* pchGetAnswer() override { return &reply[0]; }

private:
    std::string reply;
};

Json::Value document() {
    Json::Value d;
    TALVERON::JSON::parse(R"({"DATA":{"G":[{"ACT":true,
        "DLE":{"ZYK":{"VAL":"0010","INP":{"MODE":"N","DG":4,"DP":0,"AUT":2}}},
        "MAK":{"M5":{"VAL":"x","INP":{"MODE":"A","DG":{"PATH":"$.DATA.G[0].LEN"}}}},"LEN":"12",
        "M_":[{"ACT":true,"KAL":{"KF":{"VAL":"1.5","INP":{"MODE":"Z","DG":"6","DP":"2","AUT":2147483651}}},
               "BENL":["0..20 mA","Pt100"],
               "M":[{"ACT":true,"BEZ":{"KB":{"VAL":"old","INP":{"MODE":"A","DG":20}},"FSEL":{"VAL":0}},
                     "BE":{"B":{"VAL":1,"INP":{"MODE":"A","DG":3}}},
                     "DLE":{"STAD":{"VAL":"01.01.16","INP":{"MODE":"D"}}}}]}],
        "A_":[{"ACT":true,"P":[{"ACT":true,"REL":{"VAL":0}}]}]}],
        "SEM":{"TD":[{"INP":{"AUT":7}}]}}})",
                          d);
    return d;
}

const PROGTASKS kTasks[] = {PROGTASK_SELECT, PROGTASK_VALUE, PROGTASK_AUTOON, static_cast<PROGTASKS>(0x2000)};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TALVERON::Logger::Instance().setLevel(5);
    vextest::installNullProtocolServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static CheckingPort port;
    static Json::Value image = document();
    static TALVERON::JSON::JSONObject master(image);
    static VexoraV7 v7(&port, &master);
    static std::string address = "01";
    v7.vSetGidx(0);

    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string path = rest.substr(0, split);
    const std::string text = split == std::string::npos ? "" : rest.substr(split + 1);
    Json::Value value;
    switch ((data[0] >> 2) & 3) {
        case 0: value = text; break;
        case 1:
            if (!TALVERON::JSON::parse(text, value)) value = text;
            break;
        case 2: value = !text.empty(); break;
        default: break;
    }
    TALVERON::Telegram request(JsonForm::strDataInstrSetValRaw);
    Json::Value& entry = request.getRootValue()["INST"]["SET"]["VAL"][0];
    entry["DEST"]["PATH"] = path;
    entry["VAL"] = value;

    port.bAccept = (data[0] & 0x10) != 0;
    TALVERON::Telegram* answer = nullptr;
    try {
        answer = v7.ptgSetTask(address, &request, kTasks[data[0] & 3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptgSetTask threw: %s\n", e.what());
        std::abort();
    } catch (...) {
        std::abort();
    }
    for (const Json::Value& e : answer->getRootValue()["INST"]["SET"]["VAL"]) {
        const Json::Value& p = e["DEST"]["PATH"];
        if (p.isNull()) continue;
        if (!TALVERON::JSON::JsonPath::isConcrete(TALVERON::JSON::JsonPath::compile(p.asString()))) std::abort();
    }
    delete answer;
    return 0;
}
