#pragma once
// Sends the process-wide log to a temporary file at trace level and reads
// the message texts back; the destructor puts the logger back on stderr.

#include "TempDir.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace vextest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Message texts (without time stamp and level), in order, since the last mark().
    std::vector<std::string> lines();
    // Lines containing `text`.
    std::vector<std::string> matching(const std::string& text);
    bool contains(const std::string& text) { return !matching(text).empty(); }
    void mark();
    // The "LOGFILE" settings that write to this capture, for a master JSON
    // whose log settings are applied.
    Json::Value settings() const;

private:
    std::vector<std::string> all();

    TempDir dir;
    std::size_t uMark = 0;
};

}  // namespace vextest
