#pragma once
// Scripted stand-in for the serial port, for protocol tests. An exchange is
// answered by the next scripted outcome, else by the responder attached to
// its address, else it times out. Replies are laid out as an instrument's
// (WireCodec) with the frame id of the exchange; ids run A0 ... Y9 like the
// link's. Bus-thread use only, like the real port.

#include "ComPort.h"
#include "InstrumentResponder.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vextest {

class FakeComPort : public ZELMARK::Fieldlink::ComPort {
public:
    struct Exchange {
        std::string address;
        std::string instruction;
        std::string id;
    };

    // Outcomes of the next exchanges, in order.
    void pushReply(const WireReply& reply);
    void pushError(unsigned char code);

    void attach(const std::string& address, std::shared_ptr<InstrumentResponder> responder);

    std::vector<Exchange> exchanges() const { return done; }
    unsigned opens() const { return uOpens; }
    unsigned reconnects() const { return uReconnects; }
    unsigned closes() const { return uCloses; }
    // The id the next exchange will use.
    void setNextId(const std::string& id) { strNextId = id; }

    void vOpen(TALVERON::JSON::JSONObject& configuration) override;
    void vClose() override;
    void vReconnect() override;
    bool bIsOpen() override { return bOpen; }
    bool bSendReceive(const std::string& address, const std::string& instruction) override;
    char* pchGetAnswer() override { return bHaveAnswer ? answer.data() : nullptr; }
    std::string strGetID() override { return strLastId; }
    unsigned char u8GetError() override { return u8LastError; }

private:
    struct Outcome {
        bool bIsError;
        unsigned char code;
        WireReply reply;
    };

    std::deque<Outcome> script;
    std::map<std::string, std::shared_ptr<InstrumentResponder>> responders;
    std::vector<Exchange> done;
    std::vector<char> answer;
    bool bHaveAnswer = false;
    bool bOpen = false;
    std::string strNextId = "A0";
    std::string strLastId;
    unsigned char u8LastError = 0;
    unsigned uOpens = 0, uReconnects = 0, uCloses = 0;
};

}  // namespace vextest
