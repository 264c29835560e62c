#pragma once
// Writes a JSON tree to the log at debug severity, for looking at a value
// that an operation could not handle. Secrets are redacted first.

#include <json/value.h>

#include <sstream>
#include <string>

namespace TALVERON {

class SampleData {
public:
    // `whole`: the value as jsoncpp's stream output writes it. Otherwise the
    // members of objects, last name first, as "name: value" lines (null
    // members left out, containers by recursion without their name), and
    // array elements under "Array Element[i] = .." lines. Nothing is built
    // when the log does not take debug lines.
    static void ShowJsonTree(Json::Value& value, bool whole, std::string title);
    static void ShowJsonTreeHelper(Json::Value& value, bool whole, std::stringstream& out);

    SampleData() = delete;
};

}  // namespace TALVERON
