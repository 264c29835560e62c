#include "ComTask.h"

#include "CommandRunner.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::JSON::JsonPath;

namespace {

const boost::regex kSection(R"(^\s*\[([^\]]*)\]\s*$)");
const boost::regex kKeyValue(R"(^\s*([A-Za-z0-9]+)\s*=\s*(.*?)\s*$)");

std::string strNoComment(const std::string& line) { return line.substr(0, line.find('#')); }

bool bDhcpOn(std::string value) {
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value == "yes" || value == "true" || value == "ipv4" || value == "on" || value == "1";
}

std::string strDotted(unsigned mask) {
    return (boost::format("%d.%d.%d.%d") % (mask >> 24) % ((mask >> 16) & 0xff) % ((mask >> 8) & 0xff) % (mask & 0xff))
        .str();
}

[[noreturn]] void vFail(const std::string& what, const char* operation) {
    try {
        throw std::runtime_error(what);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, operation);
    }
}

}  // namespace

void ComTask::NetWork::vSetLocation(const std::string& folder, const std::string& file) {
    strFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    strFile = file;
}

// ---- Mask conversions ----

unsigned ComTask::NetWork::u32lToMask(unsigned long n) {
    if (n == 0) return 0;
    if (n >= 32) return 0xffffffffu;
    return ~((1u << (32 - n)) - 1u);
}

unsigned ComTask::NetWork::u32MaskstringTol(std::string& mask) {
    std::uint32_t value = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4 && pos <= mask.size(); ++part) {
        value = (value << 8) | static_cast<std::uint32_t>(std::strtoul(mask.c_str() + pos, nullptr, 10));
        const std::size_t dot = mask.find('.', pos);
        if (dot == std::string::npos) break;  // fewer parts stay low: "255.255.255" gives 0
        pos = dot + 1;
    }
    unsigned bits = 0;
    for (int bit = 31; bit >= 0 && (value & (1u << bit)) != 0; --bit) ++bits;
    return bits;
}

// ---- File ----

void ComTask::NetWork::vReadNetWork(std::string& text) {
    text.clear();
    try {
        std::ifstream in(strFilePath(), std::ios::binary);
        if (!in) {
            vNWLog("cannot read " + strFilePath(), 3);
            return;
        }
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Read Network failed");
    }
}

// Splits the file into the text in front of "[Network]", the managed keys
// of that section (DHCP, Address, Gateway), its other lines and the
// sections after it.
void ComTask::NetWork::vDecodeNetWork(std::string& text) {
    bDhcp = false;
    strHead.clear();
    strKept.clear();
    strTail.clear();
    strIp.clear();
    strGateway.clear();
    std::string address;
    enum { HEAD, NETWORK, TAIL } where = HEAD;
    std::istringstream in(text);
    std::string line;
    bool sawNetwork = false;
    while (std::getline(in, line)) {
        const std::string ending = in.eof() && (text.empty() || text.back() != '\n') ? "" : "\n";
        const std::string bare = strNoComment(line);
        boost::smatch m;
        if (boost::regex_match(bare, m, kSection)) {
            if (m[1] == "Network" && !sawNetwork) {
                sawNetwork = true;
                where = NETWORK;
                continue;
            }
            if (where == NETWORK) where = TAIL;
        }
        if (where == HEAD) {
            strHead += line + ending;
            continue;
        }
        if (where == TAIL) {
            strTail += line + ending;
            continue;
        }
        if (boost::regex_match(bare, m, kKeyValue)) {
            const std::string key = m[1];
            if (key == "DHCP") {
                bDhcp = bDhcpOn(m[2]);
                continue;
            }
            if (key == "Address") {
                if (address.empty()) address = m[2];
                continue;
            }
            if (key == "Gateway") {
                if (strGateway.empty()) strGateway = m[2];
                continue;
            }
        }
        strKept += line + "\n";
    }
    if (!sawNetwork) {
        strHead = text;
        if (!strHead.empty() && strHead.back() != '\n') strHead += "\n";
    }
    if (bDhcp) {
        vNWLog("DHCP: true", 1);
        strIp = "0.0.0.0";
        strGateway = "0.0.0.0";
        strNetMask = "255.255.255.0";
        return;
    }
    vNWLog("DHCP: false", 1);
    const std::size_t slash = address.find('/');
    strIp = address.substr(0, slash);
    const unsigned long prefix = slash == std::string::npos ? 0 : std::strtoul(address.c_str() + slash + 1, nullptr, 10);
    strNetMask = strDotted(u32lToMask(prefix));
}

void ComTask::NetWork::vEncodeNetWork(std::string& text) {
    text = strHead;
    text += "[Network]\n";
    if (bDhcp) {
        text += "DHCP=yes\n";
    } else {
        text += (boost::format("Address=%s/%d\n") % strIp % u32MaskstringTol(strNetMask)).str();
        if (!strGateway.empty()) text += "Gateway=" + strGateway + "\n";
    }
    text += strKept;
    text += strTail;
}

void ComTask::NetWork::vSave() {
    in_addr parsed{};
    if (!bDhcp && inet_pton(AF_INET, strIp.c_str(), &parsed) != 1) {
        vFail("no address to write: '" + strIp + "'", "ComTask::NetWork::vSave() failed");
    }
    std::string text;
    vEncodeNetWork(text);
    std::string name = strTempFolder + strFile + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) vFail(name + ": " + std::strerror(errno), "ComTask::NetWork::vSave() - temporary file failed");
    name.assign(buffer.data());
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    const std::string fault = std::strerror(errno);
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(name.c_str());
        vFail(name + ": " + fault, "ComTask::NetWork::vSave() - writing failed");
    }
    const std::vector<std::string> argv{"sudo", "cp", name, strFilePath()};
    const TALVERON::CommandResult result = TALVERON::defaultCommandRunner()->run(argv);
    ::unlink(name.c_str());
    if (result.iExitCode != 0) {
        vFail("sudo cp " + name + " " + strFilePath() + " ended with " + std::to_string(result.iExitCode),
              "ComTask::NetWork::vSave() - copy failed");
    }
    vNWLog("saved " + strFilePath(), 1);
}

void ComTask::NetWork::vApply() {
    const std::vector<std::string> argv{"sudo", "systemctl", "restart", "systemd-networkd"};
    const TALVERON::CommandResult result = TALVERON::defaultCommandRunner()->run(argv);
    if (result.iExitCode != 0) {
        vFail("sudo systemctl restart systemd-networkd... failed! (" + std::to_string(result.iExitCode) + ")",
              "ComTask::NetWork::vApply() failed");
    }
}

Telegram* ComTask::NetWork::ptInit() {
    std::string text;
    vReadNetWork(text);
    vNWLog("Init-Networkdata\n" + text, 1);
    vDecodeNetWork(text);
    vNWLog((boost::format("DHCP: %d - IP: %s - GW: %s - NM: %s") % (bDhcp ? 1 : 0) % strIp % strGateway % strNetMask)
               .str(),
           1);
    vNWLog("M: " + strHead, 1);
    auto* telegram = new Telegram(JsonForm::strDataInstrSetValRaw);
    telegram->sdwDestination = 0;
    JsonForm::vInstrSetVal(telegram, 0, "$.DATA.IP.DHCP.VAL", Json::Value(bDhcp), 0, false);
    JsonForm::vInstrSetVal(telegram, 1, "$.DATA.IP.IPA.VAL", Json::Value(strIp), 0, false);
    JsonForm::vInstrSetVal(telegram, 2, "$.DATA.IP.SNET.VAL", Json::Value(strNetMask), 0, false);
    JsonForm::vInstrSetVal(telegram, 3, "$.DATA.IP.GTW.VAL", Json::Value(strGateway), 0, false);
    return telegram;
}

void ComTask::NetWork::vNWLog(const std::string& text, int severity) {
    TALVERON::Logger::Instance().Log("ComTask-NetWork - " + text, severity);
}

// ---- Box settings reports ----

namespace {

const Json::Value* ptFind(const Json::Value& root, const std::string& path) {
    std::vector<const Json::Value*> found;
    JsonPath::Parse(root, path, &found, nullptr);
    return found.empty() ? nullptr : found.front();
}

bool bReadUnsigned(const Json::Value& v, unsigned& out) {
    if (v.isUInt()) {
        out = v.asUInt();
        return true;
    }
    if (v.isString()) {
        const std::string text = v.asString();
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
        out = static_cast<unsigned>(std::stoul(text));
        return true;
    }
    return false;
}

}  // namespace

void ComTask::vLoadSettings() {
    const Json::Value& root = jRoot();
    if (const Json::Value* folder = ptFind(root, "$.INI.CONFIG.NETWORK.NETWORK_FOLDER")) {
        const Json::Value* file = ptFind(root, "$.INI.CONFIG.NETWORK.NETWORK_FILE");
        if (folder->isString() && file != nullptr && file->isString()) {
            network.vSetLocation(folder->asString(), file->asString());
        }
    }
    Telegram* telegram = ptgNewSetTelegram(3);
    unsigned idx = 0;
    const struct {
        const std::string& key;
        const char* entry;
        const char* missing;
        const char* unreadable;
        unsigned fallback;
    } numbers[] = {
        {JsonForm::strPthIniConfLogfileLL, "$.DATA.INI.LOG.VAL", "vLoadSettings: No Loglevel in inijson",
         "vLoadSettings: Can not read Loglevel", 3},
        {JsonForm::strPthIniConfConnGaConn, "$.DATA.INI.GA.VAL", "vLoadSettings: No GA in inijson",
         "vLoadSettings: Can not read GA", 0},
    };
    for (const auto& n : numbers) {
        const Json::Value* v = ptFind(root, n.key);
        if (v == nullptr) {
            vCTLog(n.missing, 4);
            continue;
        }
        unsigned value = n.fallback;
        if (!bReadUnsigned(*v, value)) {
            vCTLog(n.unreadable, 4);
            value = n.fallback;
        }
        JsonForm::vInstrSetVal(telegram, idx++, n.entry, Json::Value(Json::UInt(value)), 0, true);
    }
    if (const Json::Value* v = ptFind(root, JsonForm::strPthIniConfConnTraConn)) {
        bool on = false;
        if (v->isBool()) {
            on = v->asBool();
        } else if (v->isIntegral()) {
            on = v->asLargestInt() != 0;
        } else {
            vCTLog("vLoadSettings: Can not read Transparentmodesettings", 4);
        }
        qndrl.bStartTransp = on;
        JsonForm::vInstrSetVal(telegram, idx++, "$.DATA.INI.TR.VAL", Json::Value(on), 0, true);
    } else {
        vCTLog("vLoadSettings: No Transparentmodesettings in inijson", 4);
    }
    vSetTelegram(NO_INSTRUMENT);
}

namespace {

enum class Compare { Text, Unsigned, Boolean };

std::string strAsText(const Json::Value& v) { return v.isString() ? v.asString() : TALVERON::JSON::toText(v); }

bool bSame(const Json::Value& a, const Json::Value& b, Compare how) {
    switch (how) {
        case Compare::Text:
            return strAsText(a) == strAsText(b);
        case Compare::Unsigned: {
            unsigned x = 0, y = 0;
            return bReadUnsigned(a, x) && bReadUnsigned(b, y) && x == y;
        }
        case Compare::Boolean:
            return a.isBool() && b.isBool() && a.asBool() == b.asBool();
    }
    return false;
}

}  // namespace

Telegram* ComTask::ptgGetDataDle() {
    auto telegram = std::make_unique<Telegram>(JsonForm::strDataInstrSetValRaw);
    telegram->sdwDestination = 3;
    const struct {
        const char* key;
        Compare how;
        Json::Value fallback;
    } settings[] = {
        {"ZYK", Compare::Text, Json::Value("23:59:59")},
        {"AZ", Compare::Text, Json::Value("00.000")},
        {"AZV", Compare::Unsigned, Json::Value(Json::UInt(0))},
        {"AZS", Compare::Boolean, Json::Value(false)},
        {"ZYKS", Compare::Boolean, Json::Value(false)},
    };
    unsigned idx = 0;
    for (const auto& s : settings) {
        std::vector<const Json::Value*> found;
        JsonPath::Parse(jRoot(), std::string("$.DATA.G[?(@.DL == true)].DLE.") + s.key + ".VAL", &found, nullptr);
        bool same = !found.empty();
        for (const Json::Value* v : found) same = same && bSame(*found.front(), *v, s.how);
        JsonForm::vInstrSetVal(telegram.get(), idx++, std::string("$.DATA.DLE.") + s.key + ".VAL",
                               same ? *found.front() : s.fallback, 0, false);
    }
    return telegram.release();
}

Telegram* ComTask::ptgGetDataIp() {
    auto* telegram = new Telegram(JsonForm::strDataInstrSetValRaw);
    telegram->sdwDestination = 0;
    JsonForm::vInstrSetVal(telegram, 0, "$.DATA.IP.DHCP.VAL", Json::Value(true), 0, false);
    JsonForm::vInstrSetVal(telegram, 1, "$.DATA.IP.IPA.VAL", Json::Value("0.0.0.0"), 0, false);
    JsonForm::vInstrSetVal(telegram, 2, "$.DATA.IP.SNET.VAL", Json::Value("255.255.255.0"), 0, false);
    return telegram;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
