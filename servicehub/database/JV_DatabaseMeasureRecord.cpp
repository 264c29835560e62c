#include "JV_DatabaseMeasure.h"

#include "ExceptionLog.h"

#include <boost/thread/lock_guard.hpp>

namespace TALVERON {
namespace HighLevelCommunication {

void JV_DatabaseMeasure::telegramReceived(Connection*, type_pTelegram& telegram) {
    try {
        telegram->dump(0, "JV_DatabaseMeasure Telegram Received", DumpWords);
        type_pTelegram copy = std::make_unique<Telegram>();
        copy->getRootValue() = static_cast<const Telegram&>(*telegram).getRootValue();
        copy->sdwFirstWord = telegram->sdwFirstWord;
        copy->sdwDestination = telegram->sdwDestination;
        insertQueue.enQueue(copy);  // a full queue leaves the copy here, deleted on return
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::telegramReceived() failed");
    }
}

void JV_DatabaseMeasure::interruptMeasureThread(std::string&) {}

bool JV_DatabaseMeasure::isMeasureRunning() { return i32MeasureState.load() == eStateRunning; }

void JV_DatabaseMeasure::sendMeasureDatabaseSel() {}

void JV_DatabaseMeasure::sendAllMeasures() {}

void JV_DatabaseMeasure::sendMeasureStopTelegram() {}

void JV_DatabaseMeasure::handleMeasureThread() { i32InsertThreadState = eStateStopped; }

void JV_DatabaseMeasure::vClearInsertQueue() { insertQueue.clear(); }

void JV_DatabaseMeasure::vEndReadRequests() {
    boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
    measureRequests.clear();  // no read jobs exist yet
}

bool JV_DatabaseMeasure::bNoReadRequests() {
    boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
    return measureRequests.empty();
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
