// The export thread.

#include "JV_Export.h"

namespace TALVERON {
namespace HighLevelCommunication {

void JV_Export::handleExportThread(std::string, Connection*) { exportState = eStateEnded; }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
