#include "VexoraG.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"
#include "TypCheck.h"
#include "VexoraV7.h"

#include <boost/format.hpp>

#include <stdexcept>
#include <utility>

namespace ZELMARK {
namespace Fieldlink {

namespace {
constexpr const char* kInitContext = "VexoraG::bInit(ComPort* pcp, _U8 gidx) failed";
constexpr std::uint8_t kNoAnswerLimit = 6;
constexpr std::uint8_t kRequestFactorMax = 10;
}  // namespace

VexoraG::VexoraG() = default;

VexoraG::~VexoraG() {
    try {
        if (!strG.empty()) vVGLog("~VexoraG", 1);
    } catch (...) {
    }
}

bool VexoraG::bInit(ComPort* pcp, std::string& G, unsigned short gidx, TALVERON::JSON::JSONObject* master) {
    try {
        if (pcp == nullptr) throw std::invalid_argument("no port");
        {
            std::lock_guard<std::mutex> lock(mtxProtocol);
            strG = G;
            ptPort = pcp;
            u16Gidx = gidx;
        }
        if (!ptPort->bSendReceive(strG, "t0")) {
            vVGLog("Init no Answer " + strG + "!", 3);
            bActive = false;
            return false;
        }
        const char* answer = ptPort->pchGetAnswer();
        strVersion = answer != nullptr ? answer : "";
        TypCheck check;
        const TypCheck::GTYPE type = check.gtCheckGType(strVersion);
        vVGLog("has version " + strVersion + "!", 1);
        if (type == TypCheck::GTYPE_AKKU) bAkkuFlag = true;
        if (type == TypCheck::GTYPE_RTA) bRtaFlag = true;
        if (type == TypCheck::GTYPE_OTHER) bDlFlag = true;
        if (check.u8GetGVer(strVersion) != 7) {
            bActive = false;
            vVGLog(strG + " is not V7!", 3);
            return false;
        }
        vReplaceProtocol(master);
        LogInfos(1);
        u8NoAnswer = 0;
        return true;
    } catch (const std::exception& e) {
        vVGLog("", 5);
        VEX_THROW_LOG(e, kInitContext);
    }
}

// Makes the new protocol object first, so that a failure leaves the old one;
// the old one is deleted outside the lock.
void VexoraG::vReplaceProtocol(TALVERON::JSON::JSONObject* master) {
    std::unique_ptr<Vexora> made = std::make_unique<VexoraV7>(ptPort, master);
    {
        std::lock_guard<std::mutex> lock(mtxProtocol);
        std::swap(made, ptVexora);
        bActive = !bRtaFlag;
    }
    made.reset();
}

void VexoraG::LogInfos(int severity) {
    vVGLog((boost::format("%s/%d is act: %d, akku: %d, rta: %d, datalog: %s") % strG % u16Gidx % int(bActive.load()) %
            int(bAkkuFlag) % int(bRtaFlag) % int(bDlFlag))
               .str(),
           severity);
}

bool VexoraG::bIncNoAnswer() {
    ++u8NoAnswer;
    if (u8NoAnswer < kNoAnswerLimit) return true;
    bActive = false;
    bStartFlag = false;
    vVGLog((boost::format("No answer %d times -> device %s deactivated!") % unsigned(u8NoAnswer) % strG).str(), 4);
    return false;
}

void VexoraG::vRequireActive(const char* operation) {
    if (!bActive) throw TALVERON::ErrorInfoException(std::string("VexoraG::") + operation + " - VexoraG G" + strG + ": ");
}

TALVERON::Telegram* VexoraG::ptgSetTask(unsigned char m_, unsigned char m, TASKS job, unsigned short value) {
    vRequireActive("ptgSetTask");
    try {
        return ptVexora->ptgSetTask(strG, u16Gidx, m_, m, job, value);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "VexoraG::ptgSetTask() failed");
    }
}

TALVERON::Telegram* VexoraG::ptgSetTask(TALVERON::Telegram* request, PROGTASKS task) {
    vRequireActive("ptgSetTask");
    try {
        // The protocol object checks the request's path against this index.
        ptVexora->vSetGidx(u16Gidx);
        return ptVexora->ptgSetTask(strG, request, task);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "VexoraG::ptgSetTask() failed");
    }
}

void VexoraG::vInterrupt() {
    std::lock_guard<std::mutex> lock(mtxProtocol);
    vRequireActive("vInterrupt");
    ptVexora->vInterrupt();
}

void VexoraG::vClearInterrupt() {
    vRequireActive("vClearInterrupt");
    ptVexora->vClearInterrupt();
}

unsigned int VexoraG::uiGetVexError() {
    vRequireActive("uiGetVexError");
    return ptVexora->u32PopVexError();
}

bool VexoraG::bIncRequestfactor() {
    if (u8RequestFactor >= kRequestFactorMax) return false;
    ++u8RequestFactor;
    return true;
}

bool VexoraG::bDecRequestfactor() {
    if (u8RequestFactor <= 1) return false;
    --u8RequestFactor;
    return true;
}

void VexoraG::vVGLog(std::string text, int severity) {
    TALVERON::Logger::Instance().Log("VexoraG G" + strG + ": " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
