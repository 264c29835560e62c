#include "FakeComPort.h"

namespace vextest {

using ZELMARK::Fieldlink::ComPort;

void FakeComPort::pushReply(const WireReply& reply) { script.push_back({false, 0, reply}); }

void FakeComPort::pushError(unsigned char code) { script.push_back({true, code, WireReply()}); }

void FakeComPort::attach(const std::string& address, std::shared_ptr<InstrumentResponder> responder) {
    responders[address] = std::move(responder);
}

void FakeComPort::vOpen(TALVERON::JSON::JSONObject&) {
    ++uOpens;
    bOpen = true;
}

void FakeComPort::vClose() {
    ++uCloses;
    bOpen = false;
}

void FakeComPort::vReconnect() {
    ++uReconnects;
    bOpen = true;
}

bool FakeComPort::bSendReceive(const std::string& address, const std::string& instruction) {
    const WireRequest request{address, strNextId, instruction};
    strLastId = strNextId;
    strNextId = nextId(strNextId);
    done.push_back({address, instruction, strLastId});
    bHaveAnswer = false;

    Outcome outcome{true, ComPort::ERR_TIMEOUT, WireReply()};
    if (!script.empty()) {
        outcome = script.front();
        script.pop_front();
    } else if (auto it = responders.find(address); it != responders.end()) {
        outcome = {false, 0, it->second->respond(request)};
    }
    if (!outcome.bIsError) {
        switch (outcome.reply.fault) {
            case WireReply::Fault::Silence: outcome = {true, ComPort::ERR_TIMEOUT, WireReply()}; break;
            case WireReply::Fault::BadCrc:
            case WireReply::Fault::LowerCaseCrc: outcome = {true, ComPort::ERR_CRC, WireReply()}; break;
            case WireReply::Fault::OverLong: outcome = {true, ComPort::ERR_BUFFER, WireReply()}; break;
            default: break;
        }
    }
    if (outcome.bIsError) {
        u8LastError = outcome.code;
        return false;
    }
    const std::string text = replyPayload(request, outcome.reply);
    answer.assign(text.begin(), text.end());
    answer.push_back('\0');
    bHaveAnswer = true;
    u8LastError = ComPort::ERR_NONE;
    return true;
}

}  // namespace vextest
