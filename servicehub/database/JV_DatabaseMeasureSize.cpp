#include "JV_DatabaseMeasure.h"

namespace TALVERON {
namespace HighLevelCommunication {

bool JV_DatabaseMeasure::checkStatus() { return false; }

void JV_DatabaseMeasure::sendRingBuffer() {}

void JV_DatabaseMeasure::checkMeasureDatabase(bool) {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
