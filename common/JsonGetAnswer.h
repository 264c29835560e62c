#pragma once
// Answer to a GET request of the web front end.
//
// The request text is a JSON array holding a telegram body whose
// "INST"."GET"."VAL" entries name the paths ("DEST"."PATH", used from its
// first "$" on). The answer is an array holding one SET body with an entry
// {"DEST":{"PATH":match},"MODE":0,"VAL":value} for every match of every
// path, and {"DEST":{"PATH":requested},"MODE":0} for a path without match.

#include <json/value.h>

#include <stdexcept>
#include <string>

namespace TALVERON {
namespace JSON {

class InvalidTelegram : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws InvalidTelegram "Invalid JSON Telegram" for a text that does not
// parse (or a GET entry whose PATH is not text) and "Invalid JSON Telegram
// (not Arrayed)" for one that is not an array.
Json::Value buildGetAnswer(const Json::Value& document, const std::string& request);

}  // namespace JSON
}  // namespace TALVERON
