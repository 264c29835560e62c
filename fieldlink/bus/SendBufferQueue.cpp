#include "SendBufferQueue.h"

namespace TALVERON {
namespace Fieldlink {

SendBufferQueue::SendBufferQueue() : SynchronizedBufferQueue<type_pTelegram>("SendBufferQueue") {}

bool SendBufferQueue::enQueue(type_pTelegram& telegram) {
    const bool queued = SynchronizedBufferQueue<type_pTelegram>::enQueue(telegram);
    sigTelegramQueued(telegram);
    return queued;
}

}  // namespace Fieldlink
}  // namespace TALVERON
