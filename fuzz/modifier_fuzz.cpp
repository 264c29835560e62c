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
    Json::Value root = fuzzDocument();
    TALVERON::JSON::JSONObject doc(root);
    try {
        TALVERON::JSON::JSONObject::modifyByInstruction(doc, TALVERON::JSON::InstructionBody(body), nullptr);
    } catch (const std::exception&) {
        // A refused body leaves the document as it was, byte for byte.
        if (TALVERON::JSON::toText(doc.getRootValue()) != TALVERON::JSON::toText(root)) std::abort();
    }
    return 0;
}
