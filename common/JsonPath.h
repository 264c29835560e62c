#pragma once
// JSON paths over Json::Value documents.
//
//   path   := "$" step*
//   step   := "." key | "[" digits "]" | "[*]" | "[]" | "[?(@." key ("." key)* " == " literal ")]"
//   literal:= "true" | "false" | number
//
// Blanks around "==" are optional. "[*]" and filters are for reading only;
// "[]" (the list itself, to append to or to empty) only ends a written path.

#include <json/value.h>

#include <string>
#include <vector>

namespace TALVERON {
namespace JSON {

struct PathStep {
    enum Kind { Member, Index, All, Append, Filter };
    Kind kind = Member;
    std::string strKey;                    // Member
    Json::ArrayIndex uIndex = 0;           // Index
    std::vector<std::string> filterKeys;   // Filter: the member chain after "@"
    Json::Value jLiteral;                  // Filter: boolean or number to compare with
    std::string strLiteral;                // Filter: the literal as written
};

using PathSteps = std::vector<PathStep>;

class JsonPath {
public:
    // Appends a pointer to every match inside `root` to `out`, in document
    // order, and its concrete path to `paths` when given. No match leaves both
    // as they were. False (and nothing appended) when the path is malformed.
    static bool Parse(const Json::Value& root, const std::string& path,
                      std::vector<const Json::Value*>* out, std::vector<std::string>* paths);

    // Strict parse of a path; throws std::invalid_argument naming the fault.
    static PathSteps compile(const std::string& path);

    // Numbers in every bracket and no filter: a path that names one node.
    static bool isConcrete(const PathSteps& steps);

    static std::string toText(const PathSteps& steps);
};

}  // namespace JSON
}  // namespace TALVERON
