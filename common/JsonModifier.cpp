#include "JsonModifier.h"

#include "JsonPath.h"
#include "Telegram.h"

#include <algorithm>
#include <deque>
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
// - A body is all or nothing. An entry is checked against the document as
//   the earlier entries of the body left it: a non-text or malformed PATH,
//   "[*]" or a filter in it, a path through a value that is neither container
//   nor null, or an index more than kMaxArrayGrowth past the end of its array
//   refuses the whole body, and what the earlier entries changed is undone.

InstructionBody::InstructionBody(const Telegram& telegram) : jBody(telegram.getRootValue()) {}

namespace {

struct Instruction {
    ModifiedPath::Kind kind;
    const char* list;  // "SET" or "DEL", for refusals
    Json::ArrayIndex uEntry;
    std::string strPath;
    PathSteps steps;
    unsigned uMode = 0;
    const Json::Value* pVal = nullptr;
};

// The member `key` of an object, or null.
const Json::Value* member(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

Json::Value* member(Json::Value& object, const std::string& key) {
    return const_cast<Json::Value*>(object.find(key.data(), key.data() + key.size()));
}

[[noreturn]] void refuse(const char* list, Json::ArrayIndex i, const std::string& why) {
    throw std::invalid_argument(std::string("INST.") + list + ".VAL[" + std::to_string(i) + "]: " + why);
}

[[noreturn]] void refuse(const Instruction& in, const std::string& why) { refuse(in.list, in.uEntry, why); }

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

bool readInstruction(const Json::Value& entry, ModifiedPath::Kind kind, Json::ArrayIndex i, Instruction& out) {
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
    out.list = list;
    out.uEntry = i;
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
    return true;
}

// What the applied entries of a body changed, enough to put it back. A node
// is found again by the path of its entry: when an entry is undone, every
// later one has been undone already, so the document is as that entry found it.
class Journal {
public:
    explicit Journal(Json::Value& document) : doc(document) {}

    // The node at `depth` had the value `old` (it was overwritten or emptied).
    void restore(const PathSteps& steps, std::size_t depth, Json::Value&& old) {
        notes.push_back(Note{Note::Restore, &steps, depth, 0, std::move(old)});
    }
    // The member steps[depth] of the object at `depth` was created.
    void created(const PathSteps& steps, std::size_t depth) { notes.push_back(Note{Note::Erase, &steps, depth, 0, {}}); }
    // The array at `depth` had `size` elements before it grew.
    void grew(const PathSteps& steps, std::size_t depth, Json::ArrayIndex size) {
        notes.push_back(Note{Note::Truncate, &steps, depth, size, {}});
    }
    // The child steps[depth] of the container at `depth` was removed.
    void removed(const PathSteps& steps, std::size_t depth, Json::Value&& old) {
        notes.push_back(Note{Note::Reinsert, &steps, depth, 0, std::move(old)});
    }

    void rollback() {
        for (auto note = notes.rbegin(); note != notes.rend(); ++note) undo(*note);
        notes.clear();
    }

private:
    struct Note {
        enum Kind { Restore, Erase, Truncate, Reinsert };
        Kind kind;
        const PathSteps* steps;
        std::size_t depth;
        Json::ArrayIndex size;
        Json::Value old;
    };

    Json::Value& node(const PathSteps& steps, std::size_t depth) {
        Json::Value* cur = &doc;
        for (std::size_t k = 0; k < depth; ++k) {
            const PathStep& step = steps[k];
            cur = step.kind == PathStep::Member ? member(*cur, step.strKey)
                                                : (cur->isArray() && step.uIndex < cur->size() ? &(*cur)[step.uIndex] : nullptr);
            if (cur == nullptr) throw std::logic_error("JsonModifier: undo lost its node");
        }
        return *cur;
    }

    void undo(Note& note) {
        Json::Value& target = node(*note.steps, note.depth);
        if (note.kind == Note::Restore) {
            target.swap(note.old);
        } else if (note.kind == Note::Truncate) {
            target.resize(note.size);
        } else {
            const PathStep& child = (*note.steps)[note.depth];
            if (note.kind == Note::Erase) {
                target.removeMember(child.strKey);
            } else if (child.kind == PathStep::Member) {
                target[child.strKey].swap(note.old);
            } else {
                target.insert(child.uIndex, std::move(note.old));
            }
        }
    }

    Json::Value& doc;
    std::vector<Note> notes;
};

// Walks the entry's path down to `count` steps in one pass, checking each
// step and creating what is missing. Only the first node created is
// journalled: undoing it removes everything below it too.
class Descent {
public:
    Descent(Json::Value& document, const Instruction& instruction, Journal& journal)
        : cur(&document), in(instruction), log(journal) {}

    Json::Value& to(std::size_t count) {
        for (; depth < count; ++depth) {
            const PathStep& step = in.steps[depth];
            cur = step.kind == PathStep::Member ? &intoMember(step) : &intoElement(step);
        }
        return *cur;
    }

    // The array the final "[]" names, created when null.
    Json::Value& list() {
        Json::Value& node = to(in.steps.size() - 1);
        makeContainer(Json::arrayValue, "\"" + in.strPath + "\" names a list below a value that is no array");
        return node;
    }

    bool createdSomething() const { return created; }
    std::size_t depthReached() const { return depth; }

private:
    void makeContainer(Json::ValueType type, const std::string& why) {
        if (cur->isNull()) {
            if (!created) log.restore(in.steps, depth, Json::Value());
            created = true;
            *cur = Json::Value(type);
        } else if (cur->type() != type) {
            refuse(in, why);
        }
    }

    Json::Value& intoMember(const PathStep& step) {
        makeContainer(Json::objectValue, "\"" + step.strKey + "\" below a value that is no object");
        if (Json::Value* child = member(*cur, step.strKey)) return *child;
        if (!created) log.created(in.steps, depth);
        created = true;
        return (*cur)[step.strKey];
    }

    Json::Value& intoElement(const PathStep& step) {
        makeContainer(Json::arrayValue, "index below a value that is no array");
        const Json::ArrayIndex size = cur->size();
        if (step.uIndex >= size + JsonModifier::kMaxArrayGrowth) {
            refuse(in, "index " + std::to_string(step.uIndex) + " grows an array of " + std::to_string(size) +
                           " too far");
        }
        if (step.uIndex >= size) {
            if (!created) log.grew(in.steps, depth, size);
            created = true;
        }
        return (*cur)[step.uIndex];
    }

    Json::Value* cur;
    const Instruction& in;
    Journal& log;
    std::size_t depth = 0;
    bool created = false;
};

bool endsInList(const Instruction& in) { return !in.steps.empty() && in.steps.back().kind == PathStep::Append; }

void applySet(Json::Value& document, const Instruction& in, Journal& journal) {
    Json::Value value = in.pVal ? *in.pVal : Json::Value();
    Descent walk(document, in, journal);
    if (endsInList(in)) {
        Json::Value& list = walk.list();
        if (!walk.createdSomething()) journal.grew(in.steps, walk.depthReached(), list.size());
        list.append(std::move(value));
        return;
    }
    Json::Value& node = walk.to(in.steps.size());
    if (!walk.createdSomething()) journal.restore(in.steps, in.steps.size(), std::move(node));
    node.swap(value);
}

// The existing node at the first `count` steps, or null.
Json::Value* find(Json::Value& document, const PathSteps& steps, std::size_t count) {
    Json::Value* cur = &document;
    for (std::size_t k = 0; k < count && cur != nullptr; ++k) {
        const PathStep& step = steps[k];
        if (step.kind == PathStep::Member) {
            cur = cur->isObject() ? member(*cur, step.strKey) : nullptr;
        } else {
            cur = (cur->isArray() && step.uIndex < cur->size()) ? &(*cur)[step.uIndex] : nullptr;
        }
    }
    return cur;
}

void applyDel(Json::Value& document, const Instruction& in, Journal& journal) {
    const std::size_t last = in.steps.size() - 1;
    if (endsInList(in)) {
        Descent walk(document, in, journal);
        Json::Value& list = walk.list();
        Json::Value empty(Json::arrayValue);
        list.swap(empty);
        if (!walk.createdSomething()) journal.restore(in.steps, last, std::move(empty));
        return;
    }
    Json::Value* parent = find(document, in.steps, last);
    if (parent == nullptr) return;
    const PathStep& step = in.steps[last];
    Json::Value removed;
    if (step.kind == PathStep::Member) {
        if (!parent->isObject() || !parent->removeMember(step.strKey, &removed)) return;
        journal.removed(in.steps, last, std::move(removed));
    } else if (parent->isArray() && step.uIndex < parent->size()) {
        if (in.uMode == 1) {
            (*parent)[step.uIndex].swap(removed);
            journal.restore(in.steps, last + 1, std::move(removed));
        } else {
            parent->removeIndex(step.uIndex, &removed);
            journal.removed(in.steps, last, std::move(removed));
        }
    }
}

void applyOne(Json::Value& document, const Instruction& in, Journal& journal) {
    if (in.kind == ModifiedPath::Set) {
        applySet(document, in, journal);
    } else {
        applyDel(document, in, journal);
    }
}

}  // namespace

void JsonModifier::apply(Json::Value& document, const InstructionBody& instructions,
                         std::vector<ModifiedPath>* changes) {
    const Json::Value& body = instructions.value();
    if (!body.isObject()) return;
    const Json::Value* inst = member(body, "INST");
    if (inst == nullptr) return;
    const Json::Value* sets = entries(*inst, "SET");
    const Json::Value* dels = entries(*inst, "DEL");
    const Json::ArrayIndex setCount = sets ? sets->size() : 0;
    const Json::ArrayIndex delCount = dels ? dels->size() : 0;

    std::deque<Instruction> applied;  // the journal points into their paths
    Journal journal(document);
    const std::size_t reported = changes ? changes->size() : 0;
    auto run = [&](const Json::Value& entry, ModifiedPath::Kind kind, Json::ArrayIndex i) {
        Instruction in;
        if (!readInstruction(entry, kind, i, in)) return;
        applied.push_back(std::move(in));
        applyOne(document, applied.back(), journal);
        if (changes) changes->push_back(ModifiedPath{kind, applied.back().strPath});
    };
    try {
        for (Json::ArrayIndex i = 0; i < std::max(setCount, delCount); ++i) {
            if (i < delCount) run((*dels)[i], ModifiedPath::Del, i);
            if (i < setCount) run((*sets)[i], ModifiedPath::Set, i);
        }
    } catch (...) {
        journal.rollback();
        if (changes) changes->erase(changes->begin() + static_cast<std::ptrdiff_t>(reported), changes->end());
        throw;
    }
}

}  // namespace JSON
}  // namespace TALVERON
