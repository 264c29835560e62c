#pragma once
// Applies the instructions of a telegram body ("INST"."SET"."VAL" and
// "INST"."DEL"."VAL") to a document.

#include <json/value.h>

#include <string>
#include <vector>

namespace TALVERON {
namespace JSON {

struct ModifiedPath {
    enum Kind { Set = 2, Del = 3 };
    Kind kind;
    std::string strPath;
};

class JsonModifier {
public:
    // Largest growth of an array by one index.
    static constexpr Json::ArrayIndex kMaxArrayGrowth = 1000;

    // Throws std::invalid_argument, with nothing applied, when an entry is
    // malformed (see the .cpp for the rules).
    static void apply(Json::Value& document, const Json::Value& body, std::vector<ModifiedPath>* changes);
};

}  // namespace JSON
}  // namespace TALVERON
