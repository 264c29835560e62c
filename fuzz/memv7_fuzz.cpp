// Any bytes as a memory read-out: a sequence of steps, each one control byte
// (bits 0-2 the step, bits 3-4 the device), for replies a length byte and
// that many bytes of reply text. Steps 0-2 hand a reply over in decode mode
// 0/1/2, 3 flushes, 4 stops, 5 starts the device, 6 asks for the limit and
// the oldest device, 7 hands a "Norm" reply over as a later block index.
// After every step the decoder must be idle and every MEM entry must be a
// JSON object whose member names are plain identifiers. One decoder (and its
// decode thread) serves every input; each input starts it from the same state.
#include "JSONObject.h"
#include "JsonForm.h"
#include "Logger.h"
#include "MemV7.h"
#include "Telegram.h"

#include <cstddef>
#include <cstdint>
#include <string>

using ZELMARK::Fieldlink::JsonForm;
using ZELMARK::Fieldlink::MemV7;

namespace {

const char* const kDevices[] = {"05", "07", "91", "12"};

bool bIdentifier(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

void check(MemV7& mem, const TALVERON::Telegram& tg) {
    if (mem.bBusy()) __builtin_trap();
    const Json::Value& body = tg.getRootValue();
    if (!body.isObject() || !body["INST"].isObject() || !body["INST"]["SET"].isObject()) return;
    const Json::Value& entries = body["INST"]["SET"]["MEM"];
    if (entries.isNull()) return;
    if (!entries.isArray()) __builtin_trap();
    for (const Json::Value& entry : entries) {
        if (entry.isNull()) continue;
        if (!entry.isObject()) __builtin_trap();
        for (const std::string& name : entry.getMemberNames()) {
            if (!bIdentifier(name)) __builtin_trap();
        }
    }
}

// The devices of `touched` (bit n for kDevices[n]) back to where the first
// input found them: after a header (so that every device has the header body
// that every header gives) and the end of its read-out: nothing taken of a
// partial block (an empty "Norm" reply takes nothing), no buffer, keys, date
// or times, the shared cache and last stamps reset, no value counted. The
// header is decoded for every device before the first input only.
void vSameStart(MemV7& mem, unsigned touched) {
    static bool first = true;
    static TALVERON::Telegram scratch(JsonForm::strDataInstrSetValRaw);
    TALVERON::Telegram* tg = &scratch;
    for (unsigned n = 0; n < 4; ++n) {
        if ((touched & (1u << n)) == 0) continue;
        if (first) {
            mem.uDecodeMem(kDevices[n], "H\r\n", tg, MemV7::DECMODE_HEADER, 0);
            mem.vWaitDecode();
        }
        mem.uDecodeMem(kDevices[n], "\r\n", tg, MemV7::DECMODE_NORM, 0);
        mem.vStop(kDevices[n]);
    }
    mem.mcCache.u32MeasValuesAll = 0;
    first = false;
}

TALVERON::JSON::JSONObject& master() {
    static TALVERON::JSON::JSONObject doc(R"({"DATA":{"G":[
        {"DLE":{"AZS":{"VAL":true},"AZ":{"VAL":"1.000"}}},
        {"DLE":{"ZYKS":{"VAL":true},"ZYK":{"VAL":"00:00:02"}}}]}})");
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TALVERON::Logger::Instance().setLevel(5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemV7 mem;
    static const bool started = (mem.vReset(), true);
    (void)started;
    static unsigned touched = 0xF;
    vSameStart(mem, touched);
    touched = 0;
    TALVERON::Telegram result(JsonForm::strDataInstrSetValRaw);
    TALVERON::Telegram* tg = &result;
    std::size_t at = 0;
    std::uint16_t block = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::string G = kDevices[(control >> 3) & 3];
        touched |= 1u << ((control >> 3) & 3);
        const unsigned step = control & 7;
        std::string reply;
        if (step <= 2 || step == 7) {
            const std::size_t length = at < size ? data[at++] * 4u : 0;
            const std::size_t take = length < size - at ? length : size - at;
            reply.assign(reinterpret_cast<const char*>(data + at), take);
            at += take;
        }
        try {
            switch (step) {
                case 0:
                case 1:
                case 2:
                    mem.uDecodeMem(G, reply, tg, static_cast<std::uint8_t>(step), 0);
                    block = 1;
                    break;
                case 3:
                    mem.vWaitDecode();
                    mem.vFlush(G, tg);
                    break;
                case 4:
                    mem.vWaitDecode();
                    mem.vStop(G);
                    break;
                case 5:
                    mem.vStart(G, static_cast<std::uint16_t>(control >> 5), &master());
                    break;
                case 6:
                    mem.bGetLimitTimestamp(tg);
                    mem.u16SearchOldestTimeStamp();
                    break;
                default:
                    mem.uDecodeMem(G, reply, tg, MemV7::DECMODE_NORM, block);
                    block = static_cast<std::uint16_t>(block % 8 + 1);
                    break;
            }
            mem.vWaitDecode();
        } catch (const std::exception&) {
            // refused steps are reported by the decoder; the input goes on
        }
        check(mem, result);
    }
    mem.vWaitDecode();
    return 0;
}
