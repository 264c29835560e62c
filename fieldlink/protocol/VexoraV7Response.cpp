// Reply check: the header in a fixed order, then each data line to the
// decoder of the instruction just sent.
//
// Reply layout after its two leading characters: address (0-1), frame id
// (2-3), "F0" (4-5), optionally "k" and the flags up to the first CR (for
// the memory block instructions the flags end seven characters before it,
// followed by "B" and the block number), CR LF, then data lines, each ending
// with CR, the next beginning two characters later.
//
// Every position is taken from the reply itself, so each one is checked
// against its length: a reply without CR, a header too short for its
// fields or an unreadable number is a decode error, never a read outside
// the text. Line positions always refer to the whole reply, also after the
// mailbox answer was cut to begin at a line.

#include "VexoraV7.h"

#include "ExceptionLog.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Longest reply whose line positions fit the 16-bit fields (the link's
// reply buffer is shorter).
constexpr std::size_t kMaxReply = 0xFFFF - 2;

// Up to `n` characters from `pos`; empty when `pos` is past the end.
std::string part(const std::string& text, std::size_t pos, std::size_t n) {
    return pos < text.size() ? text.substr(pos, n) : std::string();
}

bool bEndsReply(std::uint32_t instr) { return instr == 5 || instr == 6 || instr == 7; }

bool bHasHeadline(std::uint32_t instr) { return instr == 3 || instr == 16 || instr == 19; }

// Replies to setting instructions whose line "E..." is a refusal.
bool bRefusable(std::uint32_t instr) {
    return instr == 0 || instr == 1 || instr == 24 || instr == 25 || instr == 27 || instr == 29 || instr == 32 ||
           instr == 41;
}

std::size_t lineEnd(const std::string& reply, std::size_t start) {
    const std::size_t cr = reply.find('\r', start);
    return cr == std::string::npos ? reply.size() : cr;
}

}  // namespace

void VexoraV7::vResponseDecode() {
    stMailBox.bSuccess = false;
    try {
        vCheckReply();
    } catch (const std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "JV_Client::ResponseDecode failed", __FILE__, __LINE__);
        stMailBox.bSuccess = false;
    }
}

void VexoraV7::vCheckReply() {
    MailBox& mb = stMailBox;
    if (bInterrupted() && u32InstrNr > 2) return vV7Log("ResponseDecode interrupted!", 1);
    // Kept in a buffer of the object: a new reply-sized block per reply would
    // make the allocator sort all its small free blocks again.
    strReply.assign(mb.strAnswer, std::min<std::size_t>(2, mb.strAnswer.size()), std::string::npos);
    const std::string& reply = strReply;
    mb.strAnswer = reply;
    if (reply.size() > kMaxReply) throw std::length_error("reply too long");
    unsigned flags = 0;
    unsigned long block = 0;
    if (!bCheckHeader(reply, flags, block)) return;
    vWalkLines(reply, flags, block);
}

// Address, frame id, "F0", flags and block number; false when the reply
// ends here.
bool VexoraV7::bCheckHeader(const std::string& reply, unsigned& flags, unsigned long& block) {
    MailBox& mb = stMailBox;
    const std::uint32_t instr = u32InstrNr;
    VEX_ERRORS error = VEX_ERRORS(0);
    if (part(reply, 0, 2) != mb.strG) {
        error = VEX_ERR_ADDRESS;
    } else if (part(reply, 2, 2) != ptPort->strGetID()) {
        error = VEX_ERR_ID;
    } else if (part(reply, 4, 2) != "F0") {
        error = VEX_ERR_F0;
    }
    if (error != 0) {
        vErrorHandling(error);
        return false;
    }
    const std::size_t H = reply.find('\r');
    if (H == std::string::npos) throw std::invalid_argument("reply without CR");

    std::size_t search = 6;
    if (H != 6 && reply[6] == 'k') {
        const std::size_t tail = bEndsReply(instr) ? 14 : 7;
        if (H < tail) throw std::invalid_argument("header shorter than its block-number field");
        flags = static_cast<unsigned>(std::stol(reply.substr(7, H - tail))) & 0xFFFF;
        if (flags & 0xA) mb.u32Status |= VEX_FLAGS_BIT13;
        if (flags & 0x4) mb.u32Status |= VEX_FLAGS_BIT2;
        if (flags & 0x1) mb.u32Status |= VEX_CONFIGCHANGE;
        search = 7;
    }
    if (instr == INST_DIGICONF) vV7Log("ResponseDecode: " + reply, 1);
    if (!bEndsReply(instr)) return true;

    const std::size_t b = reply.find('B', search);
    if (b == std::string::npos || b > H) throw std::invalid_argument("no block number");
    const long number = std::stol(reply.substr(b + 1, H - b - 1));
    if (number == iLastBlock && std::strtol(mb.strG.c_str(), nullptr, 10) < 90) {
        vErrorHandling(VEX_ERR_BLOCK);
        return false;
    }
    block = static_cast<unsigned long>(number);
    return true;
}

// The data lines after the header, each to the decoder of the instruction.
void VexoraV7::vWalkLines(const std::string& reply, unsigned flags, unsigned long block) {
    MailBox& mb = stMailBox;
    const std::uint32_t instr = u32InstrNr;
    const std::size_t L = reply.size();
    std::size_t start = reply.find('\r') + 2;
    std::size_t end = lineEnd(reply, start);
    if (bHasHeadline(instr) && start < L) {
        vV7Log("Del Headline: " + reply.substr(start, end - start), 1);
        start = end + 2;
        end = lineEnd(reply, start);
    }
    if (instr == INST_QUASCAN) {
        mb.uwLineStart = static_cast<std::uint16_t>(std::min(start, L));
        vDecodeScan();
        mb.bSuccess = true;
        return;
    }
    if (start >= L) {
        vV7Log("Empty answer!", 1);
        mb.u32Status |= VEX_NODATA;
        mb.bSuccess = true;
        return;
    }
    for (;;) {
        if (bInterrupted() && instr > 2) return vV7Log("ResponseDecode interrupted!", 1);
        mb.uwLineStart = static_cast<std::uint16_t>(start);
        mb.uwLineEnd = static_cast<std::uint16_t>(end);
        if (!bDecodeLine(reply, start, end, block, flags)) return;
        start = end + 2;
        if (start >= L) break;
        end = lineEnd(reply, start);
    }
    mb.bSuccess = true;
}

// One data line to the decoder of the instruction; false when the reply
// ends here (the success flag then says how).
bool VexoraV7::bDecodeLine(const std::string& reply, std::size_t start, std::size_t end, unsigned long block,
                           unsigned flags) {
    MailBox& mb = stMailBox;
    const std::uint32_t instr = u32InstrNr;
    if (bRefusable(instr)) {
        mb.strAnswer = reply.substr(start);
        return mb.strAnswer.empty() || mb.strAnswer[0] != 'E';
    }
    switch (instr) {
        case INST_STATUS: vDecodeStatus(); break;
        case INST_MEAS:
            if (flags & 0x1) {
                mb.u32Status |= VEX_MEAS_DISCARDED;
                vV7Log("Configchange sensor, discard measure!", 2);
                return false;
            }
            vDecodeMeas();
            break;
        case INST_MEMSTART:
        case INST_MEMREAD:
        case INST_MEMSTOP:
            mb.strAnswer = reply.substr(start);
            vDecodeMem(block);
            mb.bSuccess = true;
            return false;
        case INST_PROGG1:
        case INST_PROGG2:
        case INST_PROGG3:
        case INST_PROGG4:
        case INST_PROGG5: vDecodeG(); break;
        case INST_PROGA_: vDecodeA_(); break;
        case INST_PROGA:
            if (bDecodeA()) mb.u32Status |= VEX_A_CHANGED;
            break;
        case INST_PROGM_1:
        case INST_PROGM_2: vDecodeM_(); break;
        case INST_PROGM_I: vDecodeM_I(); break;
        case INST_PROGM: vDecodeM(); break;
        case INST_DIGICONF: {
            const std::string line = reply.substr(start, end - start);
            mapSensorMenu[mb.u8M_].vSensorDecodeSkStr(reinterpret_cast<const std::uint8_t*>(line.c_str()));
            break;
        }
        case INST_DIGIVAR: {
            const std::string line = reply.substr(start, end - start);
            mapSensorMenu[mb.u8M_].vSensorDecodeParameter(reinterpret_cast<const std::uint8_t*>(line.c_str()));
            break;
        }
        default: break;
    }
    return true;
}

void VexoraV7::vErrorHandling(VEX_ERRORS error) {
    stMailBox.u32Status |= error;
    vV7Log((boost::format("Decode Error %d!") % static_cast<std::uint32_t>(error)).str(), 4);
    if (error == VEX_ERR_ADDRESS || error == VEX_ERR_ID) ptPort->vReconnect();
}

void VexoraV7::vErrorHandling(ComPort::COMPORTERRORS code) {
    vErrorHandling(code == ComPort::ERR_TIMEOUT ? VEX_ERR_TIMEOUT : VEX_ERR_PORT);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
