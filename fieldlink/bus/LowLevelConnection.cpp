#include "LowLevelConnection.h"

#include "ExceptionLog.h"

namespace TALVERON {
namespace Fieldlink {

LowLevelConnection::~LowLevelConnection() {
    sigStatus.disconnect_all_slots();
    sigException.disconnect_all_slots();
}

void LowLevelConnection::send(type_pTelegram& telegram) {
    try {
        sendQueue.enQueue(telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "LowLevelConnection::send(type_pTelegram pTelegram) failed");
    }
}

}  // namespace Fieldlink
}  // namespace TALVERON
