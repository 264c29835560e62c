#pragma once
// The settings of the three databases in a master JSON, for tests: the
// working files below <folder>/work (measurements.db, systemlog.db,
// vexora.db, their ".tmp" clones), the master copies from `masters`.

#include <json/value.h>

#include <string>

namespace vextest {

void setDatabaseSettings(Json::Value& root, const std::string& folder, const std::string& masters);

}  // namespace vextest
