#pragma once
// The generic device-side connection that the request side talks to:
// requests go in through send (into the send queue), results come out on
// sigTelegram. Implementations open the link and run whatever serves the
// queue. Nothing on the device side emits sigStatus or sigException; errors
// a user must see travel as message telegrams on sigTelegram.

#include "SendBufferQueue.h"
#include "Telegram.h"

#include <boost/signals2/signal.hpp>

#include <exception>

namespace TALVERON {
namespace Fieldlink {

class LowLevelConnection {
public:
    LowLevelConnection() = default;
    LowLevelConnection(const LowLevelConnection&) = delete;
    LowLevelConnection& operator=(const LowLevelConnection&) = delete;
    // Disconnects the status and exception slots; queued telegrams are deleted.
    virtual ~LowLevelConnection();

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() { return false; }
    virtual void reOpen() = 0;
    // Moves the telegram into the send queue; the caller's pointer is left
    // empty unless the queue refused it.
    virtual void send(type_pTelegram& telegram);

    type_sigComEventTelegram sigTelegram;
    boost::signals2::signal<void(unsigned int)> sigStatus;
    boost::signals2::signal<void(std::exception&)> sigException;

protected:
    SendBufferQueue sendQueue;
};

}  // namespace Fieldlink
}  // namespace TALVERON
