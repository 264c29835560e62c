#pragma once
// Applies the instructions of a telegram body ("INST"."SET"."VAL" and
// "INST"."DEL"."VAL") to a document.

#include <json/value.h>

#include <string>
#include <vector>

namespace TALVERON {

class Telegram;

namespace JSON {

struct ModifiedPath {
    enum Kind { Set = 2, Del = 3 };
    Kind kind;
    std::string strPath;
};

// The body of a telegram, as the applier reads it. It is made explicitly from
// a value, or from a telegram, so that a document cannot be passed where the
// instructions belong.
class InstructionBody {
public:
    explicit InstructionBody(const Json::Value& body) : jBody(body) {}
    InstructionBody(const Telegram& telegram);  // implicit: a telegram is an instruction body
    const Json::Value& value() const { return jBody; }

private:
    const Json::Value& jBody;
};

class JsonModifier {
public:
    // Largest growth of an array by one index.
    static constexpr Json::ArrayIndex kMaxArrayGrowth = 1000;

    // Throws std::invalid_argument, with nothing applied, when an entry is
    // malformed or cannot be applied (see the .cpp for the rules).
    static void apply(Json::Value& document, const InstructionBody& body, std::vector<ModifiedPath>* changes);
};

}  // namespace JSON
}  // namespace TALVERON
