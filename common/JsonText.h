#pragma once
// The one place that turns JSON values into text and back. The deprecated
// classic reader and fast writer of jsoncpp are wrapped here only.

#include <json/value.h>

#include <string>

namespace TALVERON {
namespace JSON {

enum class TextMode {
    Compact,    // one line, no trailing line feed
    FastWriter  // byte-exact with the classic fast writer: one line plus a trailing line feed
};

std::string toText(const Json::Value& value, TextMode mode = TextMode::Compact);

// Strict parse of a whole document (any JSON value, trailing garbage refused).
// False on a syntax error; `error` then holds the reader's message.
bool parse(const std::string& text, Json::Value& out, std::string* error = nullptr);

}  // namespace JSON
}  // namespace TALVERON
