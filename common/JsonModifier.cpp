#include "JsonModifier.h"

#include "JsonPath.h"

#include <stdexcept>

namespace TALVERON {
namespace JSON {

// How a body is applied:
// - The entries of "SET"."VAL" and "DEL"."VAL" share one index count and are
//   applied together in index order; at an index that holds both, the DEL
//   runs first. Null entries and entries whose "DEST"."PATH" is null carry no
//   instruction and are skipped.
// - SET stores a copy of "VAL" at the path, creating missing members and
//   elements (null nodes on the way become objects or arrays). A path ending
//   in "[]" appends "VAL" to the list there.
// - DEL removes the node: an object member is erased; an array element is
//   erased with MODE 0 (later elements move down) and set to null with MODE 1
//   (the slot stays). A path ending in "[]" empties the list. A missing node
//   is nothing to delete.
// - Every entry is checked against the document before any is applied. A
//   non-text or malformed PATH, "[*]" or a filter in it, a path through a
//   value that is neither container nor null, or an index more than
//   kMaxArrayGrowth past the end of its array (for a DEL: only one that
//   empties a list) refuses the whole body. An
//   entry that only clashes with an earlier entry of the same body (a member
//   below a value that entry stored) fails when it is reached.

namespace {

struct Instruction {
    ModifiedPath::Kind kind;
    std::string strPath;
    PathSteps steps;
    unsigned uMode = 0;
    const Json::Value* pVal = nullptr;
};

// The member `key` of an object, or null.
const Json::Value* member(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

[[noreturn]] void refuse(const char* list, Json::ArrayIndex i, const std::string& why) {
    throw std::invalid_argument(std::string("INST.") + list + ".VAL[" + std::to_string(i) + "]: " + why);
}

const Json::Value* entries(const Json::Value& inst, const char* kind) {
    if (!inst.isObject()) return nullptr;
    const Json::Value* group = member(inst, kind);
    if (group == nullptr || group->isNull()) return nullptr;
    if (!group->isObject()) throw std::invalid_argument(std::string("INST.") + kind + " is not an object");
    const Json::Value* list = member(*group, "VAL");
    if (list == nullptr || list->isNull()) return nullptr;
    if (!list->isArray()) throw std::invalid_argument(std::string("INST.") + kind + ".VAL is not an array");
    return list;
}

// Walks the existing part of the path and checks that a write can follow it.
void checkWritable(const Json::Value& document, const PathSteps& steps, const char* list, Json::ArrayIndex i) {
    const Json::Value* cur = &document;
    for (const PathStep& step : steps) {
        const bool exists = cur != nullptr && !cur->isNull();
        if (step.kind == PathStep::Member) {
            if (exists && !cur->isObject()) refuse(list, i, "\"" + step.strKey + "\" below a value that is no object");
            cur = exists ? cur->find(step.strKey.data(), step.strKey.data() + step.strKey.size()) : nullptr;
        } else {
            if (exists && !cur->isArray()) refuse(list, i, "index below a value that is no array");
            if (step.kind == PathStep::Append) return;
            const Json::ArrayIndex size = exists ? cur->size() : 0;
            if (step.uIndex >= size + JsonModifier::kMaxArrayGrowth) {
                refuse(list, i, "index " + std::to_string(step.uIndex) + " grows an array of " +
                                    std::to_string(size) + " too far");
            }
            cur = (exists && step.uIndex < size) ? &(*cur)[step.uIndex] : nullptr;
        }
    }
}

bool readInstruction(const Json::Value& document, const Json::Value& entry, ModifiedPath::Kind kind,
                     Json::ArrayIndex i, Instruction& out) {
    const char* list = kind == ModifiedPath::Set ? "SET" : "DEL";
    if (entry.isNull()) return false;
    if (!entry.isObject()) refuse(list, i, "entry is no object");
    const Json::Value* dest = member(entry, "DEST");
    if (dest == nullptr || dest->isNull()) return false;
    if (!dest->isObject()) refuse(list, i, "DEST is no object");
    const Json::Value* path = member(*dest, "PATH");
    if (path == nullptr || path->isNull()) return false;
    if (!path->isString()) refuse(list, i, "PATH is no text");
    out.kind = kind;
    out.strPath = path->asString();
    try {
        out.steps = JsonPath::compile(out.strPath);
    } catch (const std::invalid_argument& e) {
        refuse(list, i, e.what());
    }
    if (!JsonPath::isConcrete(out.steps)) refuse(list, i, "\"" + out.strPath + "\" is not a concrete path");
    if (kind == ModifiedPath::Del && out.steps.empty()) refuse(list, i, "the root cannot be deleted");
    const Json::Value* mode = member(entry, "MODE");
    out.uMode = (mode != nullptr && mode->isUInt()) ? mode->asUInt() : 0;
    out.pVal = member(entry, "VAL");
    // A DEL only writes when it empties a list; otherwise a missing node is nothing to delete.
    if (kind == ModifiedPath::Set || out.steps.back().kind == PathStep::Append) {
        checkWritable(document, out.steps, list, i);
    }
    return true;
}

// The node at the steps, created where missing.
Json::Value& reach(Json::Value& document, const PathSteps& steps, std::size_t count) {
    Json::Value* cur = &document;
    for (std::size_t k = 0; k < count; ++k) {
        const PathStep& step = steps[k];
        // An earlier entry of the same body may have put a plain value here.
        if (step.kind == PathStep::Member) {
            if (!cur->isNull() && !cur->isObject()) throw std::invalid_argument("\"" + step.strKey + "\" below a value that is no object");
            cur = &(*cur)[step.strKey];
        } else if (step.kind == PathStep::Index) {
            if (cur->isNull()) *cur = Json::Value(Json::arrayValue);
            if (!cur->isArray()) throw std::invalid_argument("index below a value that is no array");
            cur = &(*cur)[step.uIndex];
        }
    }
    return *cur;
}

// The existing node at the steps, or null.
Json::Value* find(Json::Value& document, const PathSteps& steps, std::size_t count) {
    Json::Value* cur = &document;
    for (std::size_t k = 0; k < count && cur != nullptr; ++k) {
        const PathStep& step = steps[k];
        if (step.kind == PathStep::Member) {
            cur = (cur->isObject() && cur->isMember(step.strKey)) ? &(*cur)[step.strKey] : nullptr;
        } else {
            cur = (cur->isArray() && step.uIndex < cur->size()) ? &(*cur)[step.uIndex] : nullptr;
        }
    }
    return cur;
}

void applySet(Json::Value& document, const Instruction& in) {
    const Json::Value value = in.pVal ? *in.pVal : Json::Value();
    if (!in.steps.empty() && in.steps.back().kind == PathStep::Append) {
        Json::Value& list = reach(document, in.steps, in.steps.size() - 1);
        if (list.isNull()) list = Json::Value(Json::arrayValue);
        if (!list.isArray()) throw std::invalid_argument("\"" + in.strPath + "\" appends to a value that is no array");
        list.append(value);
        return;
    }
    reach(document, in.steps, in.steps.size()) = value;
}

void applyDel(Json::Value& document, const Instruction& in) {
    const PathStep& last = in.steps.back();
    if (last.kind == PathStep::Append) {
        reach(document, in.steps, in.steps.size() - 1) = Json::Value(Json::arrayValue);
        return;
    }
    Json::Value* parent = find(document, in.steps, in.steps.size() - 1);
    if (parent == nullptr) return;
    if (last.kind == PathStep::Member) {
        if (parent->isObject()) parent->removeMember(last.strKey);
    } else if (parent->isArray() && last.uIndex < parent->size()) {
        if (in.uMode == 1) {
            (*parent)[last.uIndex] = Json::Value();
        } else {
            parent->removeIndex(last.uIndex, nullptr);
        }
    }
}

}  // namespace

void JsonModifier::apply(Json::Value& document, const Json::Value& body, std::vector<ModifiedPath>* changes) {
    if (!body.isObject()) return;
    const Json::Value* inst = member(body, "INST");
    if (inst == nullptr) return;
    const Json::Value* sets = entries(*inst, "SET");
    const Json::Value* dels = entries(*inst, "DEL");
    const Json::ArrayIndex setCount = sets ? sets->size() : 0;
    const Json::ArrayIndex delCount = dels ? dels->size() : 0;

    std::vector<Instruction> program;
    Instruction in;
    for (Json::ArrayIndex i = 0; i < std::max(setCount, delCount); ++i) {
        if (i < delCount && readInstruction(document, (*dels)[i], ModifiedPath::Del, i, in)) program.push_back(in);
        if (i < setCount && readInstruction(document, (*sets)[i], ModifiedPath::Set, i, in)) program.push_back(in);
    }
    for (const Instruction& step : program) {
        if (step.kind == ModifiedPath::Set) {
            applySet(document, step);
        } else {
            applyDel(document, step);
        }
        if (changes) changes->push_back(ModifiedPath{step.kind, step.strPath});
    }
}

}  // namespace JSON
}  // namespace TALVERON
