// Any text as a telegram body applied to a document.
#include "FuzzDocument.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "Logger.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (TALVERON::Logger::Instance().setLevel(5), true);
    (void)quiet;
    Json::Value body;
    if (!TALVERON::JSON::parse(std::string(reinterpret_cast<const char*>(data), size), body)) return 0;
    Json::Value doc = fuzzDocument();
    try {
        TALVERON::JSON::JSONObject::modifyByInstruction(doc, body, nullptr);
    } catch (const std::exception&) {
    }
    return 0;
}
