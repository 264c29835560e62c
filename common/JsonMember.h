#pragma once
// Reading members of a JSON value that may be of any type.

#include <json/value.h>

namespace TALVERON {
namespace JSON {

// The member of an object; null for anything else (never adds a member).
inline const Json::Value& member(const Json::Value& value, const char* key) {
    if (!value.isObject()) return Json::Value::nullSingleton();
    return value[key];
}

}  // namespace JSON
}  // namespace TALVERON
