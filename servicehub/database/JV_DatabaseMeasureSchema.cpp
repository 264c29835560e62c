#include "JV_DatabaseMeasure.h"

namespace TALVERON {
namespace HighLevelCommunication {

std::string JV_DatabaseMeasure::strValueTable(Database::SQLInt elementId) {
    return "zq_tbl_MEASURE_Value_" + std::to_string(elementId);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
