#include "JV_DatabaseMeasureRequest.h"

#include "ClientList.h"
#include "ExceptionLog.h"
#include "Singleton.h"

namespace TALVERON {
namespace HighLevelCommunication {

JV_DatabaseMeasureRequest::JV_DatabaseMeasureRequest() : clientList(Singleton<ClientList>::getInstance()) {}

JV_DatabaseMeasureRequest::~JV_DatabaseMeasureRequest() {
    if (thread) {
        thread->interrupt();
        if (thread->get_id() != boost::this_thread::get_id()) {
            thread->join();
        } else {
            thread->detach();
        }
    }
    Singleton<ClientList>::releaseInstance();
}

void JV_DatabaseMeasureRequest::sendMeasureTelegram(std::string&, std::string) {}

void JV_DatabaseMeasureRequest::sendMinMaxValues() {}

void JV_DatabaseMeasureRequest::sendMeasureGraph() {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
