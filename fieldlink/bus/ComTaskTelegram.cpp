#include "ComTask.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include <limits>
#include <utility>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

namespace {

[[noreturn]] void vThrowEmpty(const char* operation) {
    try {
        throw TALVERON::ErrorInfoException(std::string("Unhandled Exception in ComTask::TGramm::") + operation);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Telegrammpointer empty!!!");
    }
}

}  // namespace

// ---- Slot ----

ComTask::TGramm& ComTask::TGramm::operator=(Telegram* telegram) {
    ptTelegram.reset(telegram);
    return *this;
}

Telegram* ComTask::TGramm::tpGet() {
    if (!ptTelegram) vThrowEmpty("tpGet");
    return ptTelegram.get();
}

Telegram* ComTask::TGramm::tpTransfer() {
    if (!ptTelegram) vThrowEmpty("tpTransfer");
    return ptTelegram.release();
}

void ComTask::TGramm::dump(const std::string& heading) {
    if (!ptTelegram || !TALVERON::Logger::Instance().isLog(1)) return;
    Telegram copy(*ptTelegram);
    copy.sdwThirdWord = 0;
    copy.sdwLevel = 20;
    copy.dump(1, heading, TALVERON::DumpAll);
}

std::int32_t ComTask::TGramm::s32NextCount() {
    s32Counter = s32Counter == std::numeric_limits<std::int32_t>::max() ? 0 : s32Counter + 1;
    return s32Counter;
}

// ---- Hand-off ----

std::uint32_t ComTask::uiSetTelegram(std::uint16_t gidx) {
    boost::this_thread::interruption_point();
    gList.u16TgIdx = gidx;
    Telegram* held = tgTelegram.tpGet();
    const std::uint32_t result = static_cast<std::uint32_t>(held->getID());
    if ((result & CONFIG_BITS) != 0 && !bConfigChangeSuppress) {
        vCTLog((boost::format("vSetTelegram: bConfigChange %x") % (result & CONFIG_BITS)).str(), 1);
        bConfigChange = true;
    }
    if (gList.u16GPrgIdx < 100) {
        u32DeferredJobs |= result & JOB_BITS;
    } else {
        vSetJobs(result & JOB_BITS);
    }
    if ((result & ERROR_BITS) != 0) {
        vCTLog((boost::format("vSetTelegram: telegramm with errorhexcode %x -> discard") % (result & ERROR_BITS)).str(),
               1);
        vCheckError(result);
        return result;
    }
    if (gList.u16Count > 0 && gidx < SLOTS) {
        if (VexoraG* g = gList.ptAt(gidx)) {
            g->vResetErrorStatus();
            if (bConfigChange) g->vSetKonfigFlags(result & JOB_BITS);
        }
    }
    if (held->sdwDestination == 0) {
        vCTLog("vSetTelegram: No destination!", 1);
        return result;
    }
    if (held->sdwDestination < 0) {
        vCTLog("vSetTelegram: No new data -> discard", 1);
        return result;
    }
    vCTLog("vSetTelegram", 1);
    held->setID(tgTelegram.s32NextCount());
    std::unique_ptr<Telegram> taken(tgTelegram.tpTransfer());
    TALVERON::type_pTelegram emitted = std::make_unique<Telegram>(*taken);
    emitted->sdwThirdWord = 0;
    emitted->sdwLevel = 20;
    emitted->dump(1, "ComTask::pTelegram", TALVERON::DumpAll);
    if (ptSigTelegram != nullptr) (*ptSigTelegram)(emitted);
    if ((taken->sdwDestination & Telegram::kDestMaster) != 0) {
        try {
            TALVERON::JSON::JSONObject::modifyByInstruction(jMaster, *taken, nullptr);
        } catch (std::exception& e) {
            // Already emitted; the copy keeps what it had.
            vCTLog("vSetTelegram: own copy refused the telegram: " + strReason(e), 4);
        }
    }
    return result;
}

void ComTask::vSetMsgTelegram(TALVERON::type_pTelegram& message) {
    if (ptSigTelegram != nullptr) (*ptSigTelegram)(message);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
