// Memory read-out: the hand-over of each block reply to the memory service,
// whose decode thread turns the lines into the result telegram. Here the
// outcome becomes the status bits, the acknowledge of the next block request
// and the read-out mode of the next block.

#include "VexoraV7.h"

#include "MemV7.h"

#include <boost/format.hpp>

namespace ZELMARK {
namespace Fieldlink {

namespace {

std::string modeName(int mode) { return mode >= 0 && mode <= 2 ? MemV7::strMemDecode[mode] : "?"; }

constexpr std::uint32_t kHeaderTaken = 0x10;  // id bit the service sets after a header

}  // namespace

void VexoraV7::vDecodeMem(unsigned long block) {
    MailBox& mb = stMailBox;
    try {
        if (ptMem->bBusy()) {
            vV7Log("Old decode not ready yet, waiting", 1);
            ptMem->vWaitDecode();
        }
        mb.u32Status |= static_cast<std::uint32_t>(mb.ptgResult->getID());
        if (mb.u16Count != 0 && (mb.u32Status & kHeaderTaken)) {
            --mb.u16Count;
            mb.u32Status &= ~kHeaderTaken;
            mb.ptgResult->setID(static_cast<int>(mb.u32Status));
        }

        unsigned result = MemV7Service::MEM_EMPTYBLOCK;
        if (mb.strAnswer.empty()) {
            vV7Log((boost::format("Empty Mem-Block %d") % ulBlockAck).str(), 1);
        } else {
            result = ptMem->uDecodeMem(mb.strG, mb.strAnswer, mb.ptgResult, static_cast<std::uint8_t>(iReadMode),
                                       mb.u16Count);
        }

        if (result == MemV7Service::MEM_FULLBLOCK) {
            bFullBlock = true;
            iReadMode = MemV7Service::DECMODE_NORM;
            ulBlockAck = 1;
            iLastBlock = static_cast<int>(block);
            vV7Log((boost::format("Next memory-block. Mode: %s") % modeName(iReadMode)).str(), 1);
            mb.bNewData = true;
            ++mb.u16Count;
            return;
        }
        bFullBlock = false;
        ulBlockAck = 0;
        if (result == MemV7Service::MEM_PARTBLOCK) {
            mb.bNewData = true;
            ++mb.u16Count;
            mb.u32Status |= VEX_MEM_PARTBLOCK;
            return;
        }
        mb.u32Status |= mb.u16Count == 0 ? VEX_NODATA : VEX_MEM_PARTBLOCK;
    } catch (...) {
        // The block was not taken: the next request asks for it again.
        bFullBlock = false;
        ulBlockAck = 0;
        throw;
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
