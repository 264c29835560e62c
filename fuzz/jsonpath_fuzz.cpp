// Any text as a JSON path: compile, evaluate, and print back.
#include "FuzzDocument.h"
#include "JsonPath.h"
#include "Logger.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Json::Value doc = fuzzDocument();
    static const bool quiet = (TALVERON::Logger::Instance().setLevel(5), true);
    (void)quiet;
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::vector<const Json::Value*> out;
    std::vector<std::string> paths;
    TALVERON::JSON::JsonPath::Parse(doc, path, &out, &paths);
    if (out.size() != paths.size()) __builtin_trap();
    try {
        const auto steps = TALVERON::JSON::JsonPath::compile(path);
        // The printed form reads back as the same steps.
        const std::string again = TALVERON::JSON::JsonPath::toText(steps);
        if (TALVERON::JSON::JsonPath::toText(TALVERON::JSON::JsonPath::compile(again)) != again) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
