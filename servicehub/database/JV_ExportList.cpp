// The export list.

#include "JV_Export.h"

namespace TALVERON {
namespace HighLevelCommunication {

void JV_Export::sendAllExports() {}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
