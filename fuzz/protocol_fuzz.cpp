// Any bytes as an instrument reply: byte 0 is the number of the instruction
// the reply answers, byte 1 the interrupt and changed-only flags, the rest is the
// reply payload. It goes through the reply check; then every field of every
// line (cut at CR and ";") is written through a template of the reply-key
// tables, as the decoders do.
#include "ComPort.h"
#include "CompensateService.h"
#include "FuzzDocument.h"
#include "JsonForm.h"
#include "Logger.h"
#include "MemV7Service.h"
#include "NullProtocolServices.h"
#include "VexoraV7.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace ZELMARK::Fieldlink;

namespace {

class Port : public ComPort {
public:
    bool bSendReceive(const std::string&, const std::string&) override { return false; }
    char* pchGetAnswer() override { return nullptr; }
    std::string strGetID() override { return "A0"; }
    unsigned char u8GetError() override { return ERR_TIMEOUT; }
    void vReconnect() override {}
};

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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static Port port;
    static Json::Value document = fuzzDocument();
    static TALVERON::JSON::JSONObject master(document);
    static VexoraV7 v7(&port, &master);
    TALVERON::Telegram result(JsonForm::strDataInstrSetValRaw);

    VexoraV7::MailBox& mb = v7.stMailBox;
    mb = VexoraV7::MailBox();
    mb.ptgResult = &result;
    mb.strG = "01";
    mb.u16Gidx = 0;
    mb.u8M_ = 0;
    mb.bChangedOnly = data[1] & 1;
    v7.u32InstrNr = data[0] % VexoraV7::INST_NONE;
    v7.iLastBlock = data[1] >> 4;
    v7.mapSensorMenu.clear();
    if (data[1] & 2) v7.vInterrupt();
    mb.strAnswer.assign(reinterpret_cast<const char*>(data + 2), size - 2);

    v7.vResponseDecode();
    writeFields(v7, mb.strAnswer);  // no field may make a template throw
    v7.vClearInterrupt();
    mb.ptgResult = nullptr;
    return 0;
}
