// Any text as a telegram body applied to a document.
#include "FuzzDocument.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "Logger.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using TALVERON::JSON::InstructionBody;
using TALVERON::JSON::JSONObject;

// Member `key` of an object, or null.
const Json::Value* member(const Json::Value* node, const std::string& key) {
    return node != nullptr && node->isObject() ? node->find(key.data(), key.data() + key.size()) : nullptr;
}

// The entries of one kind, or null when the body has none.
const Json::Value* list(const Json::Value& body, const char* kind) {
    const Json::Value* val = member(member(member(&body, "INST"), kind), "VAL");
    return val != nullptr && val->isArray() ? val : nullptr;
}

void applyOne(JSONObject& doc, const char* kind, const Json::Value& entry) {
    Json::Value body;
    body["INST"][kind]["VAL"].append(entry);
    JSONObject::modifyByInstruction(doc, InstructionBody(body), nullptr);
}

// The body applied entry by entry, each as a body of its own, in the
// applier's order (at one index the DEL before the SET).
Json::Value stepwise(Json::Value root, const Json::Value& body) {
    JSONObject doc(root);
    const Json::Value* sets = list(body, "SET");
    const Json::Value* dels = list(body, "DEL");
    const Json::ArrayIndex n = std::max(sets ? sets->size() : 0u, dels ? dels->size() : 0u);
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        if (dels != nullptr && i < dels->size()) applyOne(doc, "DEL", (*dels)[i]);
        if (sets != nullptr && i < sets->size()) applyOne(doc, "SET", (*sets)[i]);
    }
    return doc.getRootValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (TALVERON::Logger::Instance().setLevel(5), true);
    (void)quiet;
    Json::Value body;
    if (!TALVERON::JSON::parse(std::string(reinterpret_cast<const char*>(data), size), body)) return 0;
    Json::Value root = fuzzDocument();
    JSONObject doc(root);
    try {
        JSONObject::modifyByInstruction(doc, InstructionBody(body), nullptr);
    } catch (const std::exception&) {
        // A refused body leaves the document as it was, byte for byte.
        if (TALVERON::JSON::toText(doc.getRootValue()) != TALVERON::JSON::toText(root)) std::abort();
        return 0;
    }
    // An accepted body does what its entries do one at a time (an entry
    // goes on from the nodes earlier ones went through only as a shortcut).
    if (TALVERON::JSON::toText(doc.getRootValue()) != TALVERON::JSON::toText(stepwise(root, body))) std::abort();
    return 0;
}
