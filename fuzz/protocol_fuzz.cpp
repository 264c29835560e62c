// Any bytes as an instrument reply: byte 0 is the number of the instruction
// the reply answers, byte 1 the changed-only (bit 0), interrupt (bit 1) and
// compensation-source (bit 2) flags and the last block number (bits 4-7),
// the rest is the reply payload. It goes through the reply check and the
// decoder of the instruction, with the reply-key table its job would use;
// then every field of every line (cut at CR and ";") is written through a
// template of the reply-key tables, as the decoders do.
#include "Alarm.h"
#include "ComPort.h"
#include "CompensateService.h"
#include "FuzzDocument.h"
#include "FuzzTables.h"
#include "JsonForm.h"
#include "Logger.h"
#include "MemV7Service.h"
#include "NullProtocolServices.h"
#include "Singleton.h"
#include "VexoraV7.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace ZELMARK::Fieldlink;

namespace {

using Port = vextest::SilentPort;

// Every field group of every reply-key table, with the number of indices its path takes.
struct Group {
    std::string text;
    unsigned indices;
};

std::vector<Group> collectGroups() {
    std::vector<Group> out;
    for (JSONTAB tab : {JSONTAB_G, JSONTAB_M_, JSONTAB_M_I, JSONTAB_M_ID, JSONTAB_M, JSONTAB_MEAS}) {
        for (const auto& entry : JsonForm(tab).mapInstr) {
            const std::string& tmpl = entry.second;
            std::vector<std::string> groups;
            auto from = tmpl.cbegin();
            std::string group;
            while (VexoraV7::bNextFieldGroup(tmpl, from, group)) groups.push_back(group);
            if (groups.empty()) groups.push_back(tmpl);  // a bare path
            for (const std::string& g : groups) {
                const std::size_t begin = g.find("P@");
                const std::string path = begin == std::string::npos ? "" : g.substr(begin, g.find("@P", begin) - begin);
                unsigned n = 0;
                for (std::size_t at = path.find("%d"); at != std::string::npos; at = path.find("%d", at + 2)) ++n;
                if (n >= 1 && n <= 3) out.push_back({g, n});
            }
        }
    }
    out.push_back({R"(P@$.DATA.G[%d].X@P|>*"$.DATA.G[%d].ID"C<|)", 1});
    out.push_back({"P@$.DATA.G[%d].M_[%d].M[%d].BE.EF|~%s~|.VAL@P|>%b<|", 3});
    return out;
}

const std::vector<Group>& groups() {
    static const std::vector<Group> all = collectGroups();
    return all;
}

// Answers as a source of every channel with every point when switched on.
class FuzzCompensate : public vextest::NullCompensate {
public:
    bool bTestPressM(std::uint8_t, std::uint8_t) override { return bOn; }
    bool bTestTempM(std::uint8_t, std::uint8_t) override { return bOn; }
    bool bTestRM(std::uint8_t, std::uint8_t) override { return bOn; }
    void vSetPress(std::uint16_t, std::string& value) override { JsonForm::bStrNumToVex(value, 5, 0); }
    void vSetTemp(std::uint16_t, std::string& value) override { JsonForm::bStrNumToVex(value, 5, 1); }
    void vSetR(std::uint16_t, std::string& value, std::uint8_t decimals) override {
        JsonForm::bStrNumToVex(value, 5, decimals);
    }
    bool bOn = false;
};

FuzzCompensate& compensate() {
    static FuzzCompensate comp;
    return comp;
}

// The reply-key table the instruction's job works with.
void useTable(std::uint32_t instr) {
    JSONTAB tab = JSONTAB(0);
    if (instr == VexoraV7::INST_STATUS || (instr >= VexoraV7::INST_PROGG1 && instr <= VexoraV7::INST_PROGG5)) {
        tab = JSONTAB_G;
    } else if (instr == VexoraV7::INST_MEAS) {
        tab = JSONTAB_MEAS;
    } else if (instr == VexoraV7::INST_PROGM_1 || instr == VexoraV7::INST_PROGM_2) {
        tab = JSONTAB_M_;
    } else if (instr == VexoraV7::INST_PROGM_I) {
        tab = JSONTAB_M_ID;
    } else if (instr == VexoraV7::INST_PROGM) {
        tab = JSONTAB_M;
    }
    if (tab != 0) vUseFuzzTable(tab);
}

void writeFields(VexoraV7& v7, const std::string& reply) {
    VexoraV7::MailBox& mb = v7.stMailBox;
    std::size_t pick = reply.size();
    std::size_t start = 0;
    while (start < reply.size()) {
        const std::size_t end = std::min(reply.find_first_of("\r;", start), reply.size());
        const Group& g = groups()[(pick += end - start + 7) % groups().size()];
        mb.u8M_ = g.indices >= 2 ? 0 : 0xff;
        mb.u8M = g.indices == 3 ? 0 : 0xff;
        mb.strParam = reply.substr(start, end - start);
        mb.jValue = Json::Value(mb.strParam);
        v7.bWriteFieldGroup(g.text, true);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TALVERON::Logger::Instance().setLevel(5);
    vextest::installNullProtocolServices();
    CompensateService::vInstall([]() -> CompensateService* { return &compensate(); }, [] {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static Port port;
    static Json::Value document = fuzzDocument();
    static TALVERON::JSON::JSONObject master(document);
    static VexoraV7 v7(&port, &master);
    static Alarm* alarm = TALVERON::Singleton<Alarm>::getInstance();
    TALVERON::Telegram result(JsonForm::strDataInstrSetValRaw);

    VexoraV7::MailBox& mb = v7.stMailBox;
    mb = VexoraV7::MailBox();
    mb.ptgResult = &result;
    mb.strG = "01";
    mb.u16Gidx = 0;
    mb.u8M_ = 0;
    mb.bChangedOnly = data[1] & 1;
    mb.bSrcPress = mb.bSrcTemp = mb.bSrcR = compensate().bOn = (data[1] & 4) != 0;
    v7.u32InstrNr = data[0] % VexoraV7::INST_NONE;
    useTable(v7.u32InstrNr);
    v7.iLastBlock = data[1] >> 4;
    v7.mapSensorMenu.clear();
    if (data[1] & 2) v7.vInterrupt();
    mb.strAnswer.assign(reinterpret_cast<const char*>(data + 2), size - 2);

    v7.vResponseDecode();
    writeFields(v7, mb.strAnswer);  // no field may make a template throw
    v7.vClearInterrupt();
    alarm->vReset(0);  // the bus task clears the alarms of each pass
    mb.ptgResult = nullptr;
    return 0;
}
