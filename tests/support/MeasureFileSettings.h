#pragma once
// The measurement database's files in its settings ("$.INI.DTBS.MEM"), for
// tests and benchmarks: the working file "measurements.db" and its clone
// "measurements.tmp" on destination 0, the master copy on destination
// `masterIndex`. Header only, so the release tree's benchmarks use it too.

#include <json/value.h>

namespace vextest {

inline void setMeasureFiles(Json::Value& mem, int masterIndex = 1) {
    mem["DATABASE"]["DEST"]["IDX"] = 0;
    mem["DATABASE"]["FILE"] = "measurements.db";
    mem["MASTER"]["DEST"]["IDX"] = masterIndex;
    mem["MASTER"]["FILE"] = "measurements.db";
    mem["TEMP"]["DEST"]["IDX"] = 0;
    mem["TEMP"]["FILE"] = "measurements.tmp";
}

}  // namespace vextest
