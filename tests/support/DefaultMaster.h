#pragma once
// The default master JSON of config/, as the tests read it.

#include <json/value.h>

#include <string>

namespace vextest {

std::string defaultMasterPath();
std::string defaultMasterText();
// Throws std::runtime_error when the file does not parse.
Json::Value defaultMaster();

}  // namespace vextest
