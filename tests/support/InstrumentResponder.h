#pragma once
// What answers a request for one bus address. The emulator, the fake SPI bus
// and the fake port all ask a responder; a model of a whole instrument is one
// more implementation of it.

#include "WireCodec.h"

#include <deque>
#include <mutex>
#include <vector>

namespace vextest {

class InstrumentResponder {
public:
    virtual ~InstrumentResponder() = default;
    // Called on the emulator's thread.
    virtual WireReply respond(const WireRequest& request) = 0;
};

// Answers with queued replies in order, then with the default reply, and
// records every request it saw. Thread-safe.
class ScriptedResponder : public InstrumentResponder {
public:
    void push(const WireReply& reply);
    void setDefault(const WireReply& reply);
    std::vector<WireRequest> requests();
    WireReply respond(const WireRequest& request) override;

private:
    std::mutex mtx;
    std::deque<WireReply> queue;
    WireReply fallback;
    std::vector<WireRequest> seen;
};

}  // namespace vextest
