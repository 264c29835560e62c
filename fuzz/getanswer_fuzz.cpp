// Any text as a GET request of the web front end.
#include "FuzzDocument.h"
#include "JsonGetAnswer.h"
#include "Logger.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Json::Value doc = fuzzDocument();
    static const bool quiet = (TALVERON::Logger::Instance().setLevel(5), true);
    (void)quiet;
    try {
        const Json::Value answer = TALVERON::JSON::buildGetAnswer(doc, std::string(reinterpret_cast<const char*>(data), size));
        if (!answer.isArray() || answer.size() != 1) __builtin_trap();
    } catch (const TALVERON::JSON::InvalidTelegram&) {
    }
    return 0;
}
