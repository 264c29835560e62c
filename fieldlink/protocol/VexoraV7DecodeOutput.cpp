// Output-module decoder: the version text of one module ("i<mm>f5t0") and
// the module and port list ("f3P19"): module lines "B" digit, a skipped
// character, the type and an optional watchdog marker; port lines id digit,
// a skipped character and the port description.
//
// Modules and ports are one digit each (0 to 9). The list is closed module
// by module: the first module line of a reply starts at the job's module
// index, and the first port line of a module at port 0, so that a list
// beginning at module 1 (port 1) empties module 0 (port 0) and no count is
// written for a module the list did not name. A description too short for
// the positions its kind reads is a decode error of its line.

#include "VexoraV7.h"

#include "Disp.h"
#include "JsonForm.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr std::uint8_t kModules = 10;
constexpr std::uint8_t kPorts = 10;
constexpr std::uint8_t kNone = 0xff;

// A one-character number: the digit, 0 for anything else.
std::uint8_t oneDigit(const std::string& text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9' ? static_cast<std::uint8_t>(text[0] - '0') : 0;
}

// Character minus "0", as 8 bits.
std::uint8_t digitAt(const std::string& text, std::size_t i) { return static_cast<std::uint8_t>(text[i] - '0'); }

std::vector<std::string> splitKeepEmpty(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

struct PortValues {
    std::uint8_t T = 0, ST = 0, TV = 0, V = 0, S = 0, Cid = 0;
    bool I = false, C = false;
    std::string P1, P2;
};

void needs(const std::string& description, std::size_t length) {
    if (description.size() < length) {
        throw std::out_of_range("bDecodeA: port description [" + description + "] too short");
    }
}

}  // namespace

void VexoraV7::vDecodeA_() {
    MailBox& mb = stMailBox;
    const std::string line = strCurrentLine();
    vV7Log("vDecodeA_: [" + line + "]", 1);
    if (mb.u8M_ >= kModules) throw std::out_of_range("vDecodeA_: no output module");
    mb.u8M = kNone;
    const std::string tmpl = JsonForm::mapRtaInstr.at("V");
    mb.strParam = line;
    vV7Log("path V: " + tmpl + " - Para: " + line, 1);
    bWriteFieldGroup(tmpl, false);
}

bool VexoraV7::bDecodeA() {
    MailBox& mb = stMailBox;
    const std::string line = strCurrentLine();
    vV7Log("vDecodeA: [" + line + "]", 1);
    if (line.size() < 2) throw std::out_of_range("bDecodeA: line [" + line + "] too short");
    mb.strId = line.substr(0, 1);
    const std::string rest = line.substr(1);
    if (mb.strId == JsonForm::strDecodeRTACode) {
        vV7Log("MB.strId == rta_code: " + mb.strId, 1);
        return bModuleLine(rest);
    }
    vV7Log("MB.strId:: " + mb.strId, 1);
    vPortLine(rest);
    return false;
}

bool VexoraV7::bModuleLine(std::string rest) {
    MailBox& mb = stMailBox;
    const unsigned g = mb.u16Gidx;
    const std::uint8_t a = oneDigit(rest);
    rest.erase(0, 2);
    std::uint8_t from = mb.u8M_ < kModules ? mb.u8M_ : 0;
    if (bModuleListed) {
        if (mb.u8M_ != a) {
            const std::string pct = (boost::format(JsonForm::strPthDataGA_PCT) % g % unsigned(mb.u8M_)).str();
            Json::Value count(Json::UInt(bPortListed ? mb.u8M + 1u : 0u));
            JsonForm::vInstrSetVal(mb.ptgResult, mb.u16Count++, pct, count, 0, false);
            mb.bNewData = true;
            vV7Log("Set count last A_: " + pct, 1);
        }
        from = static_cast<std::uint8_t>(mb.u8M_ + 1);
    }
    bool changed = false;
    mb.u8M = kNone;  // module-level templates
    for (std::uint8_t i = from; i < a; ++i) {
        const Json::Value act = jActOf(JsonForm::strPthDataGA_ACT, i);
        if (!act.isNull() && !(act.isBool() && act.asBool())) continue;
        vSetNode((boost::format(JsonForm::strPthDataGA_) % g % unsigned(i)).str(), DEVICENODE_A_, false,
                 act.isBool() && act.asBool(), false);
        Disp::vDeactivateA(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), i, kNone);
        changed = true;
    }
    mb.u8M_ = a;
    bModuleListed = true;
    bPortListed = false;
    const Json::Value act = jActOf(JsonForm::strPthDataGA_ACT, a);
    if (!(act.isBool() && act.asBool())) {
        const std::string node = (boost::format(JsonForm::strPthDataGA_) % g % unsigned(a)).str();
        vV7Log("write A_: " + node, 1);
        vSetNode(node, DEVICENODE_A_, true, false, true);
        Disp::vAddA(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), a, kNone);
        const std::string adr = (boost::format(JsonForm::strPthDataGA_ADR) % g % unsigned(a)).str();
        const std::string text = (boost::format(JsonForm::strJS[19]) % unsigned(a)).str();
        vV7Log("Write ADR: " + adr, 1);
        vV7Log("ADR: " + text, 1);
        vSetText(adr, text, true);
        changed = true;
    }
    const std::size_t blank = rest.find(' ');
    mb.strParam = rest.substr(0, blank);
    vV7Log("path rta_code: " + JsonForm::mapRtaInstr.at("B"), 1);
    bWriteFieldGroup(JsonForm::mapRtaInstr.at("B"), false);
    if (blank != std::string::npos) {
        const bool watchdog = blank + 1 < rest.size() && rest[blank + 1] == 'W';
        vV7Log("path WD: " + JsonForm::mapRtaInstr.at("WD"), 1);
        mb.strParam = watchdog ? "1" : "0";
        bWriteFieldGroup(JsonForm::mapRtaInstr.at("WD"), false);
        if (watchdog) {
            vV7Log("path WDS: " + JsonForm::mapRtaInstr.at("WDS"), 1);
            mb.strParam = blank + 2 < rest.size() && rest[blank + 2] == '!' ? "1" : "0";
            bWriteFieldGroup(JsonForm::mapRtaInstr.at("WDS"), false);
        }
        vV7Log("path WDSH: " + JsonForm::mapRtaInstr.at("WDSH"), 1);
        mb.strParam = watchdog ? "0" : "1";
        bWriteFieldGroup(JsonForm::mapRtaInstr.at("WDSH"), false);
    }
    mb.u8M = 0;
    return changed;
}

namespace {

PortValues decodeAnalog(VexoraV7& v7, const std::string& description) {
    PortValues pv;
    const std::vector<std::string> fields = splitKeepEmpty(description, ';');
    needs(fields[0], 3);
    pv.ST = fields[0][2] == '1' ? 1 : 2;
    const VexoraV7::MailBox& mb = v7.stMailBox;
    if (fields.size() > 1) {
        const char kind = fields[1].empty() ? '\0' : fields[1][0];
        if (kind == 'M' || kind == 'B' || kind == 'C') {
            pv.V = kind == 'M' ? 0 : kind == 'B' ? 1 : 2;
        } else {
            v7.vV7Log((boost::format("Wrong Analogvariant:%s in G:%s at Port:%d%d!") % fields[1] % mb.strG %
                       unsigned(mb.u8M_) % unsigned(mb.u8M))
                          .str(),
                      3);
        }
    }
    if (fields.size() > 2) {
        const std::string& f = fields[2];
        const std::size_t dot = f.find('.');
        if (f.size() >= 2 && dot != std::string::npos) {
            const auto before = static_cast<std::uint16_t>(std::strtol(f.substr(0, dot).c_str(), nullptr, 10));
            const auto after = static_cast<std::uint16_t>(std::strtol(f.substr(dot + 1).c_str(), nullptr, 10));
            pv.P1 = (boost::format(JsonForm::strJS[183]) % before % after).str();
        }
        v7.vV7Log("Decode Analogchannel from " + f + " is " + pv.P1, 1);
    }
    if (fields.size() > 3) pv.P2 = fields[3];
    if (fields.size() > 4 && !fields[4].empty()) pv.Cid = digitAt(fields[4], 0);
    if (fields.size() > 5) {
        v7.vV7Log((boost::format("Too many analogtokens:\"%s\" at G:%s Port:%d%d!") % description % mb.strG %
                   unsigned(mb.u8M_) % unsigned(mb.u8M))
                      .str(),
                  3);
    }
    pv.T = 1;
    return pv;
}

PortValues decodeDescription(VexoraV7& v7, const std::string& d) {
    const char kind = d.empty() ? '\0' : d[0];
    if (kind == 'D') return decodeAnalog(v7, d);
    PortValues pv;
    if (kind == 'N' || kind == 'C') {
        needs(d, 9);
        pv.ST = kind == 'C' ? 2 : d[1] == 'O' ? 0 : 1;
        pv.S = digitAt(d, 6);
        pv.C = d[8] == 'C';
        pv.TV = d[2] == '2' ? 2 : 0;
    } else {
        needs(d, 5);
        if (kind == 'T') {
            pv.T = 2;
            pv.TV = d[2] >= '1' && d[2] <= '3' ? static_cast<std::uint8_t>(d[2] - '0') : 0;
        }
    }
    pv.V = digitAt(d, 4);
    pv.I = d[3] == '-';
    return pv;
}

}  // namespace

void VexoraV7::vPortLine(std::string rest) {
    MailBox& mb = stMailBox;
    const unsigned g = mb.u16Gidx;
    if (mb.u8M_ >= kModules) throw std::out_of_range("bDecodeA: port line without an output module");
    const std::uint8_t a = mb.u8M_;
    const std::uint8_t p = oneDigit(rest);
    rest.erase(0, 2);
    const std::uint8_t from = bPortListed && mb.u8M < kPorts ? static_cast<std::uint8_t>(mb.u8M + 1) : 0;
    mb.u8M = p;
    const PortValues pv = decodeDescription(*this, rest);  // before anything is written

    for (std::uint8_t i = from; i < p; ++i) {
        const Json::Value act = jActOf(JsonForm::strPthDataGA_PACT, a, i);
        if (!act.isNull() && !(act.isBool() && act.asBool())) continue;
        vSetNode((boost::format(JsonForm::strPthDataGA_P) % g % unsigned(a) % unsigned(i)).str(), DEVICENODE_P, false,
                 act.isBool() && act.asBool(), false);
        Disp::vDeactivateA(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), a, i);
    }
    bPortListed = true;
    const Json::Value act = jActOf(JsonForm::strPthDataGA_PACT, a, p);
    if (!(act.isBool() && act.asBool())) {
        vSetNode((boost::format(JsonForm::strPthDataGA_P) % g % unsigned(a) % unsigned(p)).str(), DEVICENODE_P, true,
                 false, true);
        Disp::vAddA(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), a, p);
        const std::string adr = (boost::format(JsonForm::strPthDataGA_PADR) % g % unsigned(a) % unsigned(p)).str();
        const std::string text = (boost::format(JsonForm::strJS[22]) % unsigned(a) % unsigned(p)).str();
        vV7Log("Write ADR: " + adr, 1);
        vV7Log("ADR: " + text, 1);
        vSetText(adr, text, true);
    }
    vV7Log((boost::format("T:%d, ST:%d, TV:%d, V:%d, S:%d, Cid:%d, I:%d, C:%d, P1:%s P2:%s") % unsigned(pv.T) %
            unsigned(pv.ST) % unsigned(pv.TV) % unsigned(pv.V) % unsigned(pv.S) % unsigned(pv.Cid) % pv.I % pv.C %
            pv.P1 % pv.P2)
               .str(),
           1);

    const auto varPath = [&](const char* node) {
        const std::string full =
            (boost::format("$.DATA.G[%d].A_[%d].P[%d].%s") % g % unsigned(a) % unsigned(p) % node).str();
        vWriteValue(JsonForm::strPthDataGA_PVAR, full, "%s");
    };
    const auto digit = [](unsigned v) { return std::to_string(v); };
    vWriteRta("TYP", digit(pv.T));
    std::uint8_t rows = 'R';
    if (pv.T == 0) {
        vWriteRta("TREL", digit(pv.ST));
        vWriteRta("VREL", digit(pv.V));
        varPath("VREL");
        vWriteRta("INV", pv.I ? "1" : "0");
        const std::string stat = pv.S != 0 ? "1" : "0";
        vWriteRta("STAT", stat);
        vWriteRta("REL", stat);
        vWriteRta("RELH", pv.V == 8 ? "0" : "1");
        vWriteRta("CONT", pv.C ? "1" : "0");
        vWriteRta("RF", "1");
    } else if (pv.T == 1) {
        rows = 'D';
        const bool own = pv.Cid == mb.u16Gidx;
        vWriteRta("TDAC", digit(pv.ST));
        vWriteRta("VDAC", digit(pv.V));
        varPath("VDAC");
        vWriteRta("AACT", own ? "1" : "0");
        vWriteRta("ACH", (boost::format("M%02d") % unsigned(pv.Cid)).str() + pv.P1);
        vWriteRta("ACHH", pv.V == 2 || !own ? "1" : "0");
        const std::size_t unit = pv.P2.find_first_of("Vm");
        std::string value = pv.P2.substr(0, unit);
        if (!value.empty() && value[0] == '+') value.erase(0, 1);
        vWriteRta("AA", value);
        vWriteRta("AAD", unit == std::string::npos ? std::string() : pv.P2.substr(unit));
        vWriteRta("AAH", own ? "0" : "1");
        vWriteRta("RF", "0");
    } else {
        rows = 'T';
        if (!pv.I) {
            vWriteRta("VTRN", digit(pv.V));
            varPath("VTRN");
            vWriteRta("MAK", "0");
        } else {
            vWriteRta("VTRM", std::string(1, static_cast<char>(pv.V + '+')));
            varPath("VTRM");
            vWriteRta("MAK", "1");
        }
        vWriteRta("RF", "0");
    }
    Disp::vSetPortRows(mb.ptgResult, mb.u16Count, static_cast<std::uint8_t>(g), a, p, rows);
}

void VexoraV7::vWriteRta(const char* key, const std::string& param) {
    const std::string& tmpl = JsonForm::mapRtaInstr.at(key);
    const std::string literal = std::string(key) == "AACT" ? "ACH" : key;
    vV7Log("path " + literal + ": " + tmpl + " - Para: " + param, 1);
    stMailBox.strParam = param;
    bWriteFieldGroup(tmpl, false);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
