#include "ComTask.h"

#include "ErrorInfoException.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <algorithm>
#include <utility>

namespace ZELMARK {
namespace Fieldlink {

ComTask::Geraete::Geraete() = default;

ComTask::Geraete::~Geraete() {
    for (unsigned i = SLOTS; i-- > 0;) cGList[i].reset();
}

void ComTask::Geraete::vNew(std::uint16_t idx) {
    auto made = std::make_unique<VexoraG>();
    {
        std::lock_guard<std::mutex> lock(mtx);
        std::swap(made, cGList.at(idx));
        nodes[idx] = Node{idx, false};
        if (idx > u16GIdxMax) u16GIdxMax = idx;
    }
}

void ComTask::Geraete::vReset(std::uint16_t idx) {
    std::unique_ptr<VexoraG> doomed;
    {
        std::lock_guard<std::mutex> lock(mtx);
        std::swap(doomed, cGList.at(idx));
    }
}

void ComTask::Geraete::vDeleteAll() {
    const unsigned end = uWalkEnd();
    for (unsigned i = 0; i < end; ++i) vReset(static_cast<std::uint16_t>(i));
}

unsigned ComTask::Geraete::uWalkEnd() const { return std::min<unsigned>(u16GIdxMax.load() + 1u, SLOTS); }

std::unique_ptr<VexoraG>& ComTask::Geraete::operator[](unsigned idx) {
    const unsigned highest = u16GIdxMax;
    const bool held = idx < SLOTS && cGList[idx];
    if (held && idx <= highest) return cGList[idx];
    throw TALVERON::ErrorInfoException(
        (boost::format("ComTask::Geraete::operator[] - Wrong Gidx %d of %d is %s NULL!!!") % idx % highest %
         (held ? "not" : ""))
            .str());
}

VexoraG* ComTask::Geraete::ptAt(unsigned idx) const {
    if (idx >= SLOTS || idx > u16GIdxMax) return nullptr;
    return cGList[idx].get();
}

bool ComTask::Geraete::bActive(unsigned idx) const {
    VexoraG* g = ptAt(idx);
    return g != nullptr && g->bCheckActive();
}

bool ComTask::Geraete::bConfigchange(std::uint32_t& jobs) {
    const unsigned end = uWalkEnd();
    for (unsigned i = 0; i < end; ++i) {
        VexoraG* g = cGList[i].get();
        if (g == nullptr || !g->bCheckKonfigFlags(CONFIG_BITS)) continue;
        jobs |= static_cast<std::uint32_t>(g->u32GetKonfigFlags());
        return true;
    }
    return false;
}

void ComTask::Geraete::vInterruptAll(bool interrupt) {
    std::lock_guard<std::mutex> lock(mtx);
    const unsigned end = uWalkEnd();
    for (unsigned i = 0; i < end; ++i) {
        VexoraG* g = cGList[i].get();
        if (g == nullptr || !g->bCheckActive()) continue;
        try {
            if (interrupt) {
                g->vInterrupt();
            } else {
                g->vClearInterrupt();
            }
        } catch (const std::exception&) {
            // Deactivated by the bus thread between the check and the call:
            // it runs no job any more, so there is nothing to interrupt.
        }
    }
}

void ComTask::Geraete::SwapRTA(unsigned short rtaIdx, unsigned short akkuIdx) {
    if (rtaIdx >= SLOTS || !cGList[rtaIdx] || !cGList[rtaIdx]->bCheckRtaFlag()) {
        vGLog((boost::format("SwapRTA - rta_idx: %d is not a rta") % rtaIdx).str(), 4);
        return;
    }
    if (akkuIdx >= SLOTS || !cGList[akkuIdx]) return;
    for (;;) {
        vGLog((boost::format("SwapRTA - akku_idx: %d") % akkuIdx).str(), 1);
        if (!cGList[akkuIdx]->bCheckAkkuFlag()) {
            vGLog((boost::format("SwapRTA - akku_idx: %d is not a akku") % akkuIdx).str(), 1);
            return;
        }
        vGLog((boost::format("Swap rta_idx: %d with akku_idx: %d") % rtaIdx % akkuIdx).str(), 1);
        {
            std::lock_guard<std::mutex> lock(mtx);
            std::swap(cGList[rtaIdx], cGList[akkuIdx]);
            std::swap(nodes[rtaIdx], nodes[akkuIdx]);
        }
        cGList[rtaIdx]->vSetGidx(rtaIdx);
        cGList[rtaIdx]->LogInfos(1);
        ++rtaIdx;
        ++akkuIdx;
        if (akkuIdx >= SLOTS || !cGList[akkuIdx]) return;
    }
}

void ComTask::Geraete::vSetNode(std::uint16_t idx, std::uint16_t index, bool rta) { nodes.at(idx) = Node{index, rta}; }

std::string ComTask::Geraete::strNodePath(std::uint16_t idx) const {
    const Node& n = nodes.at(idx);
    return (boost::format(n.rta ? "$.DATA.RTA[%d]" : "$.DATA.G[%d]") % n.index).str();
}

void ComTask::Geraete::vGLog(const std::string& text, int severity) {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (log.isLog(severity)) log.Log("Geraete - " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
