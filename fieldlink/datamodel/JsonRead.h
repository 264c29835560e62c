#pragma once
// Reading the master JSON without changing it: a missing member or element,
// or a node of the wrong type, reads as null instead of being created.

#include <json/value.h>

#include <cstring>

namespace ZELMARK {
namespace Fieldlink {

inline const Json::Value& jMember(const Json::Value& node, const char* key) {
    static const Json::Value none;
    const Json::Value* found = node.isObject() ? node.find(key, key + std::strlen(key)) : nullptr;
    return found != nullptr ? *found : none;
}

inline const Json::Value& jElement(const Json::Value& node, unsigned long index) {
    static const Json::Value none;
    return node.isArray() && index < node.size() ? node[static_cast<Json::ArrayIndex>(index)] : none;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
