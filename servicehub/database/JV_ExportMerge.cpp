// The merge of the raw export rows by time.

#include "JV_Export.h"

namespace TALVERON {
namespace HighLevelCommunication {

void JV_Export::InitSort() {}
std::size_t JV_Export::SortMeasures(std::ifstream&) { return 0; }
void JV_Export::Sort_Insert(std::string&) {}
void JV_Export::AddMeasTableentry(MeasTable&, bool) {}
void JV_Export::Sort_Validate(bool) {}
bool JV_Export::Sort_Write(bool) { return false; }
void JV_Export::DeleteEmptyMeastables() {}
std::int32_t JV_Export::GetAccuCardIndex(std::string&) { return -1; }
std::uint32_t JV_Export::CheckMeastableCounters(unsigned int) { return 0; }
bool JV_Export::DecrementMeastable_counter(unsigned int) { return false; }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
