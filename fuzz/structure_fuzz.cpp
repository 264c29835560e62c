// Any bytes as the reply to a structure query: byte 0 picks the query
// (connector list, connector identities, range list, channel list, module
// version, module list), byte 1 the connector or module index the job starts
// with; the rest are the reply's data lines. The reply goes through the
// reply check into the decoder, then the job's closing step runs. Every
// index in the entries written must stay inside the image (ten connectors,
// channels, modules, ports), and the entries must apply.
#include "ComPort.h"
#include "FuzzDocument.h"
#include "FuzzTables.h"
#include "JSONObject.h"
#include "JsonForm.h"
#include "JsonText.h"
#include <cstdio>
#include "Logger.h"
#include "NullProtocolServices.h"
#include "VexoraV7.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ZELMARK::Fieldlink;

namespace {

using Port = vextest::SilentPort;

// An image of ten connectors (digital, analog, inactive and without a
// version), two output modules and the range tables.
Json::Value structureDocument() {
    Json::Value d = fuzzDocument();
    Json::Value& g = d["DATA"]["G"][0];
    TALVERON::JSON::parse(R"([{"ACT":true,"AVER":"D7","BENL":["R0","-R1"],"BEL":["a"],"BEMA":["100","x"],)"
                          R"("BEMI":["-5",""],"M":[{"ACT":true},{"ACT":false},{}]},{"ACT":true,"AVER":"V5"},)"
                          R"({"ACT":false},{"AVER":7},{"ACT":true,"AVER":"D7"},{"ACT":true,"AVER":"V7","M":[{"ACT":true}]},)"
                          R"({"ACT":true,"AVER":"D7"},{"ACT":false,"AVER":"D7"},{"AVER":"D7"},{"ACT":true,"AVER":"D7"}])",
                          g["M_"]);
    TALVERON::JSON::parse(R"([{"ACT":true,"P":[{"ACT":true},{}]},{"ACT":false}])", g["A_"]);
    TALVERON::JSON::parse(R"({"RIN":[0,1,5],"RTRN":[0,1],"RTAB":[["A","a","1","0"],["B"]]})", d["DATA"]["ASTD"]);
    return d;
}

const std::uint32_t kQueries[] = {VexoraV7::INST_PROGM_1, VexoraV7::INST_PROGM_2, VexoraV7::INST_PROGM_I,
                                  VexoraV7::INST_PROGM, VexoraV7::INST_PROGA_, VexoraV7::INST_PROGA};

JSONTAB tableOf(std::uint32_t instr) {
    switch (instr) {
        case VexoraV7::INST_PROGM_1:
        case VexoraV7::INST_PROGM_2: return JSONTAB_M_;
        case VexoraV7::INST_PROGM_I: return JSONTAB_M_ID;
        case VexoraV7::INST_PROGM: return JSONTAB_M;
        default: return JSONTAB_G;
    }
}

bool bDigit(char c) { return c >= '0' && c <= '9'; }

// "M_[", "M[", "A_[" or "P[" at `open` (the bracket) with two digits or more up to "]".
bool bIndexOfTenOrMore(const std::string& path, std::size_t open) {
    const char before = open >= 1 ? path[open - 1] : '\0';
    const bool node = before == 'M' || before == 'P' ||
                      (before == '_' && open >= 2 && (path[open - 2] == 'M' || path[open - 2] == 'A'));
    std::size_t end = open + 1;
    while (end < path.size() && bDigit(path[end])) ++end;
    return node && end - open - 1 >= 2 && end < path.size() && path[end] == ']';
}

// No connector, channel, module or port index of 10 or more.
void checkIndices(const Json::Value& body) {
    for (const char* kind : {"SET", "DEL"}) {
        for (const Json::Value& e : body["INST"][kind]["VAL"]) {
            const Json::Value& path = e["DEST"]["PATH"];
            if (!path.isString()) continue;
            const std::string text = path.asString();
            for (std::size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
                if (bIndexOfTenOrMore(text, at)) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TALVERON::Logger::Instance().setLevel(5);
    vextest::installNullProtocolServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static Port port;
    static Json::Value document = structureDocument();
    static TALVERON::JSON::JSONObject master(document);
    static VexoraV7 v7(&port, &master);
    static bool templates = (JsonForm::ptgInit(document), true);
    (void)templates;
    TALVERON::Telegram result(JsonForm::strDataInstrSetValRaw);

    const std::uint32_t instr = kQueries[data[0] % (sizeof kQueries / sizeof kQueries[0])];
    VexoraV7::MailBox& mb = v7.stMailBox;
    mb = VexoraV7::MailBox();
    mb.ptgResult = &result;
    mb.strG = (data[0] & 0x80) ? "95" : "01";
    mb.u16Gidx = 0;
    mb.u8M_ = data[1] == 0xff ? 0xff : data[1] % 12;
    mb.u8M = (data[0] & 0x40) ? 0xff : 0;
    v7.bModuleListed = v7.bPortListed = false;
    v7.mapSensorMenu.clear();
    vUseFuzzTable(tableOf(instr));
    v7.u32InstrNr = instr;
    mb.strAnswer = "  01A0F0\r\n";
    if (instr == VexoraV7::INST_PROGM_2 || instr == VexoraV7::INST_PROGM) mb.strAnswer += "HEAD\r\n";
    mb.strAnswer.append(reinterpret_cast<const char*>(data + 2), size - 2);

    if (instr == VexoraV7::INST_PROGM) v7.vGetBLists();
    v7.vResponseDecode();
    if (instr == VexoraV7::INST_PROGM) v7.vFinaliseM();
    if (instr == VexoraV7::INST_PROGM_1 && mb.bSuccess) v7.u8TestM_();
    mb.ptgResult = nullptr;

    checkIndices(result.getRootValue());
    TALVERON::JSON::JSONObject image(document);
    try {
        TALVERON::JSON::JSONObject::modifyByInstruction(image, result, nullptr);
    } catch (const std::exception& e) {
        fprintf(stderr, "APPLY: %s\n%s\n", e.what(), TALVERON::JSON::toText(result.getRootValue()).c_str());
        std::abort();  // decoders write only entries that apply
    }
    return 0;
}
