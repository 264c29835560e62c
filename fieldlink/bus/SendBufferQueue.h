#pragma once
// The send queue of a low-level connection: telegrams from the request side
// wait here for the bus thread. After each enqueue, with the queue's lock
// already released, sigTelegramQueued fires on the caller's thread, so a slot
// may take locks that are ordered before the queue's (the bus task's mutex).

#include "SynchronizedBufferQueue.h"
#include "Telegram.h"

#include <boost/signals2/signal.hpp>

namespace TALVERON {
namespace Fieldlink {

class SendBufferQueue : public SynchronizedBufferQueue<type_pTelegram> {
public:
    SendBufferQueue();

    // Moves the telegram to the back; a full queue logs "SyncQueue to big."
    // and leaves it with the caller. Either way sigTelegramQueued then fires
    // with the caller's pointer (empty when the telegram was queued).
    bool enQueue(type_pTelegram& telegram);

    boost::signals2::signal<void(type_pTelegram&)> sigTelegramQueued;
};

}  // namespace Fieldlink
}  // namespace TALVERON
