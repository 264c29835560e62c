#include "ComTask.h"

#include "JsonForm.h"
#include "JsonPath.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include <vector>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;

namespace {
constexpr std::uint32_t kEndAfterBlocks = 0x02000000;  // end reached after a block of this request
constexpr std::uint32_t kPastEnd = 0x08000000;         // the first block asked for was past the end
constexpr std::uint32_t kEnded = kEndAfterBlocks | kPastEnd;
constexpr std::uint16_t kNone = 0xffff;
}  // namespace

std::uint16_t ComTask::u16BlockLimit(const VexoraG& g) const {
    const unsigned product = const_cast<VexoraG&>(g).u8GetRequestfactor() * 50u;
    return static_cast<std::uint16_t>(bQuandrelMode && product >= 10 ? product / 10 : product);
}

void ComTask::vJobMem() {
    const std::uint16_t saved = gList.u16LoopIdx;
    if (bJob(TASK_MEMSTART)) {
        vMemStart();
    } else {
        vMemPass();
    }
    gList.u16LoopIdx = saved;
    vCTLog("vJobMem End.", 1);
}

void ComTask::vMemStart() {
    vCTLog("Starting Mem!", 2);
    unsigned handled = 0, started = 0;
    for (unsigned i = 0; i < gList.uWalkEnd() && handled < gList.u16Count; ++i) {
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        vCTLog((boost::format("JobMemStart-Loop Gidx: %d") % i).str(), 1);
        VexoraG* g = gList.ptAt(i);
        if (g == nullptr || !g->bCheckActive()) continue;
        vCTLog((boost::format("JobMemStart-CheckAktiv Gidx: %d") % i).str(), 1);
        if (g->bCheckStartFlag()) {
            vCTLog((boost::format("JobMemStart-CheckStart Gidx: %d") % i).str(), 1);
            if (bServe(i, "vJobMem", [&] { tgTelegram = g->ptgSetTask(0xff, 0xff, TASK_MEMSTART, 0); })) {
                g->vSetMemFlag(true);
                ++started;
            }
        }
        ++handled;
    }
    vClearJobs(TASK_MEMSTART);
    // Nothing to read: the read-out stays closed; its stop still tells the
    // databases the measurement ended.
    if (started == 0) {
        vCTLog("No memory read-out started.", 3);
        return;
    }
    u8Status = STAT_MEM;
    vSetJobs(TASK_MEMREAD);
}

// The instrument the decoder holds the oldest values of; kNone when no
// active instrument can be asked.
std::uint16_t ComTask::u16OldestInstrument() {
    for (unsigned i = 0; i < gList.uWalkEnd(); ++i) {
        VexoraG* g = gList.ptAt(i);
        if (g == nullptr || !g->bCheckActive()) continue;
        std::uint16_t oldest = kNone;
        bServe(i, "vJobMem oldest", [&] {
            tgTelegram = g->ptgSetTask(0xff, 0xff, TASK_MEMOLDEST, 0);
            oldest = static_cast<std::uint16_t>(tgTelegram.tpGet()->getID() & 0xffff);
        });
        return oldest;
    }
    return kNone;
}

void ComTask::vMemPass() {
    vCTLog("Doing Mem!", 1);
    vClearJobs(TASK_MEMREAD);
    const std::uint16_t oldest = u16OldestInstrument();
    VexoraG* gOldest = oldest <= gList.u16GIdxMax ? gList.ptAt(oldest) : nullptr;
    if (gOldest != nullptr) gOldest->bIncRequestfactor();
    if (gList.u16MemIdx > gList.u16GIdxMax) gList.u16MemIdx = 0;
    unsigned i = gList.u16MemIdx, visited = 0, busy = 0, stepped = 0;
    const unsigned end = gList.uWalkEnd();
    for (;;) {
        vCTLog((boost::format("JobMem-Loop Gidx: %d - g_oldest: %d") % i % oldest).str(), 1);
        gList.u16LoopIdx = static_cast<std::uint16_t>(i);
        VexoraG* g = gList.ptAt(i);
        if (g != nullptr && g->bCheckActive()) {
            ++visited;
            if (!g->bCheckStartFlag() || !g->bCheckMemFlag()) {
                vCTLog((boost::format("Gidx: %d - mem nicht gestartet") % i).str(), 1);
            } else if (!bServe(i, "vJobMem", [&] { vMemRead(static_cast<std::uint16_t>(i), *g, gOldest, busy); })) {
                ++busy;
            }
        }
        gList.u16MemIdx = static_cast<std::uint16_t>(i + 1);
        vCTLog("vJobMem Checkbreak.", 1);
        boost::this_thread::interruption_point();
        ++stepped;
        // A whole round of the list ends the pass too, so a list without
        // an active instrument does not keep the bus thread spinning.
        if (bProgEvent || visited >= gList.u16Count || gList.u16GPrgIdx < 100 || bJob(TASK_QUASCAN) ||
            stepped >= end)
            break;
        i = i + 1 >= end ? 0 : i + 1;
    }
    if (busy == 0 && bJob(TASK_MEMSTOP)) vMemEnd();
}

void ComTask::vMemRead(std::uint16_t i, VexoraG& g, VexoraG* gOldest, unsigned& busy) {
    const std::uint16_t limit = u16BlockLimit(g);
    vCTLog((boost::format("Gidx: %d - readblockslimit: %d, bQD:%d") % i % limit % bQuandrelMode).str(), 1);
    tgTelegram = g.ptgSetTask(0xff, 0xff, TASK_MEMREAD, static_cast<unsigned short>(limit - 1));
    Telegram* t = tgTelegram.tpGet();
    t->sdwThirdWord = 10;
    t->sdwDestination |= 10;
    std::uint32_t word = static_cast<std::uint32_t>(t->getID());
    const unsigned blocks = word & 0xffff;
    const bool ended = (word & kEnded) != 0;
    std::uint32_t failure = 0;
    if (blocks == 0) {
        g.bDecRequestfactor();
    } else {
        word &= ~kEnded;
        // Blocks read before a later exchange failed are still delivered;
        // the failure goes to the no-answer check on its own.
        failure = word & ERROR_BITS;
        word &= ~ERROR_BITS;
    }
    t->setID(0);
    t->setID(static_cast<int>(static_cast<std::uint32_t>(t->getID()) | (word & ~std::uint32_t(0xffff))));
    vSetTelegram(i);
    if (failure != 0) {
        gList.u16TgIdx = i;
        vCheckError(failure);
    }
    if (ended) {
        vCTLog((boost::format("Gidx: %d - %d block(s) read until end") % i % blocks).str(), 2);
        if (bJob(TASK_MEMSTOP)) {
            tgTelegram = g.ptgSetTask(0xff, 0xff, TASK_MEMSTOP, 0);
            Telegram* s = tgTelegram.tpGet();
            s->sdwThirdWord = 10;
            s->sdwDestination |= 10;
            // The stop brings the lines the decoder still held; an end bit
            // left on its word would have the hand-off discard them.
            s->setID(static_cast<int>(static_cast<std::uint32_t>(s->getID()) & ~kEnded));
            vSetTelegram(i);
            vCTLog((boost::format("Gidx: %d - Mem stopped") % i).str(), 0);
            g.vSetMemFlag(false);
            return;
        }
        if (g.bDecRequestfactor()) {
            vCTLog("Dec. requestfaktor", 1);
        } else {
            vCTLog("Could not dec. requestfaktor", 1);
            const bool longer = dmMem.bIncMemTime(i);
            vCTLog((boost::format(longer ? "Gidx: %d - Increase MemTime->%d" : "Gidx: %d - Could not increase MemTime->%d") %
                    i % dmMem.u16GetMemTime(i))
                       .str(),
                   1);
        }
        ++busy;
        return;
    }
    if (blocks == limit) {
        if (bJob(TASK_MEMSTOP)) {
            vCTLog((boost::format("Gidx: %d - %d blocks of mem. read - give next G a chance") % i % blocks).str(), 0);
        } else {
            vCTLog((boost::format("Gidx: %d - %d blocks read but not ready - give next G a chance") % i % blocks).str(),
                   3);
            vSetJobs(TASK_MEMREAD);
        }
        if (dmMem.bDecMemTime(i)) {
            vCTLog((boost::format("Gidx: %d - Decrease MemTime->%d") % i % dmMem.u16GetMemTime(i)).str(), 1);
        } else {
            vCTLog((boost::format("Gidx: %d - Could not decrease MemTime->%d, inc. requestfactor") % i %
                    dmMem.u16GetMemTime(i))
                       .str(),
                   1);
            if (gOldest != nullptr) gOldest->bIncRequestfactor();
        }
    }
    ++busy;
}

void ComTask::vMemEnd() {
    Telegram* t = ptgNewSetTelegram(9);
    JsonForm::vInstrSetVal(t, 0, "$.SERV.STAT.MEAS.DTB", Json::Value("STOP"), 0, false);
    std::vector<const Json::Value*> found;
    TALVERON::JSON::JsonPath::Parse(jRoot(), "$.SERV.STAT.MEAS.STOT", &found, nullptr);
    JsonForm::vInstrSetVal(t, 1, "$.SERV.STAT.MEAS.STOT", found.empty() ? Json::Value() : *found.front(), 0, false);
    vSetTelegram(NO_INSTRUMENT);
    bMemOpen = false;
    u8Status = STAT_RUN;
    vClearJobs(TASK_MEMSTOP | TASK_MEMLIMIT);
    vCTLog("vJobMem TASK_MEMSTOP. Set RUN-Status", 2);
}

void ComTask::vJobMemLimit() {
    const std::uint16_t saved = gList.u16LoopIdx;
    gList.u16LoopIdx = 0;
    for (unsigned i = 0; i < gList.uWalkEnd(); ++i) {
        VexoraG* g = gList.ptAt(i);
        if (g != nullptr && g->bCheckActive()) {
            bServe(i, "vJobMemLimit", [&] {
                tgTelegram = g->ptgSetTask(0xff, 0xff, TASK_MEMLIMIT, 0);
                tgTelegram.tpGet()->sdwDestination |= 3;
                vSetTelegram(static_cast<std::uint16_t>(i));
            });
            break;
        }
        boost::this_thread::interruption_point();
        if (bProgEvent || gList.u16Count == 0 || gList.u16GPrgIdx < 100 || bJob(TASK_QUASCAN)) break;
    }
    vClearJobs(TASK_MEMLIMIT);
    gList.u16LoopIdx = saved;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
