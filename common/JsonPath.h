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

#include <cstddef>
#include <cstdint>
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

// A step of a concrete path read in place: a member's key is the piece
// [keyAt, keyAt + keyLen) of the path text, and the step ends before `end`.
struct ConcreteStep {
    enum Kind : std::uint8_t { Member, Index, Append };
    Kind kind = Member;
    std::uint32_t uIndex = 0;  // Index
    std::uint32_t keyAt = 0;   // Member
    std::uint32_t keyLen = 0;
    std::uint32_t end = 0;
};

class JsonPath {
public:
    // Appends a pointer to every match inside `root` to `out`, in document
    // order, and its concrete path to `paths` when given. No match leaves both
    // as they were. False (and nothing appended) when the path is malformed.
    static bool Parse(const Json::Value& root, const std::string& path,
                      std::vector<const Json::Value*>* out, std::vector<std::string>* paths);

    // Strict parse of a path; throws std::invalid_argument naming the fault.
    static PathSteps compile(const std::string& path);

    // Appends the steps of a concrete path from `pos` on: 0, or the end of
    // a step of the same text read before. Reads what compile reads,
    // without allocating beyond `out`; false, with `out` as it was, for
    // anything else ("[*]", filters, malformed text), which compile then
    // explains.
    static bool readConcrete(const char* text, std::size_t size, std::size_t pos, std::vector<ConcreteStep>& out);

    // Numbers in every bracket and no filter: a path that names one node.
    static bool isConcrete(const PathSteps& steps);

    static std::string toText(const PathSteps& steps);
};

}  // namespace JSON
}  // namespace TALVERON
