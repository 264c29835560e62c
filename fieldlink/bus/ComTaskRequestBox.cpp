#include "ComTask.h"

#include "JsonForm.h"
#include "Logger.h"
#include "MsgGenerator.h"

#include <boost/thread/thread.hpp>

#include <arpa/inet.h>

#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;

namespace {

constexpr unsigned kApplyWaitMs = 2000;

std::string strCutKeyAfter(std::string& rest, std::size_t prefix) {
    rest = rest.substr(rest.size() > prefix ? prefix : rest.size());
    const std::size_t dot = rest.find('.');
    std::string key = rest.substr(0, dot);
    rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    return key;
}

// A decimal text of digits only, or a whole non-negative number.
unsigned uNumber(const Json::Value& v) {
    if (v.isString()) {
        const std::string text = v.asString();
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            throw std::invalid_argument("'" + text + "' is not a number");
        }
        return static_cast<unsigned>(std::stoul(text));
    }
    if (v.isUInt()) return v.asUInt();
    if (v.isDouble() && v.asDouble() >= 0 && v.asDouble() <= 4294967295.0 &&
        v.asDouble() == static_cast<double>(static_cast<unsigned>(v.asDouble()))) {
        return static_cast<unsigned>(v.asDouble());
    }
    throw std::invalid_argument("value is not a number");
}

bool bFlag(const Json::Value& v) { return v.isBool() && v.asBool(); }

// A dotted quad as inet_pton reads it.
bool bDottedQuad(const std::string& text, std::uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

// The address text of a request value: a non-text gives "0.0.0.0"; a text
// must be a dotted quad, and a mask also a prefix.
std::string strAddress(const Json::Value& v, bool mask) {
    if (!v.isString()) return "0.0.0.0";
    const std::string text = v.asString();
    std::uint32_t a = 0;
    if (!bDottedQuad(text, a)) throw std::invalid_argument("'" + text + "' is not a dotted address");
    if (mask && (~a & (~a + 1)) != 0) throw std::invalid_argument("'" + text + "' is not a prefix mask");
    return text;
}

}  // namespace

// ---- INI settings ----

void ComTask::vProgIni(ProgEntry& e) {
    const std::string key = strCutKeyAfter(e.strRest, 4);
    if (key == "TR") {
        vLock(e);
        vProgIniTr(e);
        vUnlock(e);
        return;
    }
    Json::Value number;
    if (key == "LOG" || key == "GA") {
        const unsigned n = uNumber(e.jValue);
        if (key == "LOG" && n > 5) throw std::invalid_argument("log level " + std::to_string(n) + " outside 0-5");
        number = Json::Value(Json::UInt(n));
    }
    vLock(e);
    if (key == "LOG") {
        vCTLog("ProgValue - Set loglevel!", 1);
        vSendEntries(3, {{"$.DATA.INI.LOG.VAL", number}, {JsonForm::strPthIniConfLogfileLL, number}});
    } else if (key == "GA") {
        vCTLog("ProgValue - Set GA!", 1);
        vSendEntries(3, {{"$.DATA.INI.GA.VAL", number}, {JsonForm::strPthIniConfConnGaConn, number}});
    }
    vUnlock(e);
}

void ComTask::vProgIniTr(ProgEntry& e) {
    if (u8MeasStatus != MEAS_STOPPED) {
        vCTLog("ProgValue - Setting TR not possible", 1);
        vSendMessage(898, "Starting Measure...", TALVERON::MsgTypDialog);
        monitor.vDelStatus(Monitor::MON_STAT_TRANSPARENT_REQ);
        vSendEntries(3, {{"$.DATA.INI.TR.VAL", Json::Value(false)}});
        return;
    }
    vCTLog("ProgValue - Set TR!", 1);
    const bool on = bFlag(e.jValue);
    if (on) {
        monitor.vSetStatus(Monitor::MON_STAT_TRANSPARENT_REQ);
    } else {
        monitor.vDelStatus(Monitor::MON_STAT_TRANSPARENT_REQ);
    }
    vSendEntries(3, {{JsonForm::strPthIniConfConnTraConn, e.jValue}, {"$.DATA.INI.TR.VAL", Json::Value(on)}});
}

// ---- Network settings ----

void ComTask::vProgIp(ProgEntry& e) {
    const std::string key = strCutKeyAfter(e.strRest, 3);
    std::string address;
    if (key == "IPA" || key == "GTW") address = strAddress(e.jValue, false);
    if (key == "SNET") address = strAddress(e.jValue, true);
    vLock(e);
    const auto rows = [this](bool dhcp, bool pending) {
        type_pTelegram telegram = Disp::ptSwitchDhcp(dhcp, pending);
        telegram->sdwDestination |= 3;
        tgTelegram = telegram.release();
        vSetTelegram(NO_INSTRUMENT);
    };
    if (key == "DHCP") {
        vCTLog("ProgValue - Set DHCP!", 1);
        const bool on = bFlag(e.jValue);
        network.vSetDhcp(on);
        std::vector<std::pair<std::string, Json::Value>> entries{{"$.DATA.IP.DHCP.VAL", Json::Value(on)}};
        if (!on) entries.emplace_back("$.DATA.IP.SNET.VAL", Json::Value("255.255.255.0"));
        vSendEntries(3, entries);
        rows(on, true);
    } else if (key == "IPA" || key == "SNET" || key == "GTW") {
        if (key == "IPA") {
            vCTLog("ProgValue - Set IP-Address!", 1);
            network.vSetIp(address);
        } else if (key == "SNET") {
            vCTLog("ProgValue - Set Subnetmask!", 1);
            network.vSetNetMask(address);
        } else {
            vCTLog("ProgValue - Set Gateway!", 1);
            network.vSetGateway(address);
        }
        vSendEntries(3, {{e.strPath, Json::Value(address)}});
        rows(network.bGetDhcp(), true);
    } else if (key == "APP") {
        vCTLog("ProgValue - Apply network setting!", 1);
        vProgIpApply(e);
    }
    vUnlock(e);
}

void ComTask::vProgIpApply(ProgEntry& e) {
    vSendEntries(3, {{"$.DATA.IP.APP.VAL", Json::Value(false)}});
    if (!bFlag(e.jValue)) return;
    try {
        network.vSave();
    } catch (const std::exception& err) {
        vCTLog("ProgValue - Save network setting failed: " + strReason(err), 4);
        vSendMessage(0, "Saving the network settings failed!", TALVERON::MsgTypDialog);
        return;
    }
    vSendUnlock(e);
    type_pTelegram telegram = Disp::ptSwitchDhcp(network.bGetDhcp(), false);
    telegram->sdwDestination |= 3;
    tgTelegram = telegram.release();
    vSetTelegram(NO_INSTRUMENT);

    TALVERON::MsgGenerator generator(957, 957, "No Valid Token", TALVERON::MsgTypDialog, TALVERON::MsgIconNone,
                                     TALVERON::MsgSevDebug, -1);
    auto message = std::make_unique<Telegram>();
    message->sdwFirstWord = 0;
    message->sdwDestination = 2;
    message->sdwThirdWord = 0;
    message->sdwLevel = 20;
    message->addInstructiontoTelegram(TALVERON::InstMsg, "", generator.getMsgTextoneButton(0, "OK", 2), 0);
    message->setID(-1);
    message->dump(1, "ComTask::pTelegram", TALVERON::DumpAll);
    TALVERON::Logger::Instance().ForceFlushLog();
    vSetMsgTelegram(message);

    comTime.vSleepMillis(kApplyWaitMs);
    boost::this_thread::interruption_point();
    try {
        network.vApply();
    } catch (const std::exception& err) {
        vCTLog("ProgValue - Apply network setting failed: " + strReason(err), 4);
        vSendMessage(0, "Applying the network settings failed!", TALVERON::MsgTypDialog);
        return;
    }
    if (!monitor.bSetDHCPStatus(network.bGetDhcp())) vCTLog("ProgValue - Set DHCP-Wlan failed!", 4);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
