#include "JsonModifier.h"

#include "JsonPath.h"
#include "Telegram.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
// - Speed: paths are read in place (JsonPath::readConcrete, compile only to
//   explain a refusal), and an entry goes on from the nodes the entry before
//   went through, as far as their paths share steps.

InstructionBody::InstructionBody(const Telegram& telegram) : jBody(telegram.getRootValue()) {}

namespace {

using Step = ConcreteStep;

// The length of the common beginning of a[0, n) and b[0, n), eight bytes at a time.
std::size_t commonLength(const char* a, const char* b, std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) break;
    }
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

// The paths of the entries read so far, their texts in one buffer, and the
// steps of the last one and the one before (keys as pieces of the entry's
// own text). The next entry takes over the steps its path shares with the
// one before; the journal reads an entry's steps again from its text.
class PathStore {
public:
    explicit PathStore(std::size_t entries) {
        const std::size_t guess = std::min<std::size_t>(entries, 4096);
        text.reserve(guess * 48);
        refs.reserve(guess);
    }

    // Reads the path of a new entry; false (and nothing kept) when it is
    // no concrete path as readConcrete reads it. `shared`: the leading
    // steps it has in common with the entry before.
    bool add(const char* path, std::size_t len, std::size_t& shared) {
        if (len > UINT32_MAX - text.size()) return false;
        const Ref ref{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(len)};
        text.append(path, len);
        before.swap(steps);
        steps.clear();
        shared = refs.empty() ? 0 : sharedSteps(refs.back(), ref);
        steps.assign(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(shared));
        const std::size_t pos = shared == 0 ? 0 : steps.back().end;
        if (!JsonPath::readConcrete(text.data() + ref.textAt, len, pos, steps)) {
            steps.swap(before);
            text.resize(ref.textAt);
            return false;
        }
        refs.push_back(ref);
        return true;
    }

    std::uint32_t last() const { return static_cast<std::uint32_t>(refs.size() - 1); }
    // The steps of the last entry.
    const std::vector<Step>& current() const { return steps; }
    // The steps of an earlier entry, read again.
    void reread(std::uint32_t entry, std::vector<Step>& out) const {
        out.clear();
        if (!JsonPath::readConcrete(text.data() + refs[entry].textAt, refs[entry].textLen, 0, out)) {
            throw std::logic_error("JsonModifier: a path read before does not read again");
        }
    }
    const char* key(std::uint32_t entry, const Step& s) const { return text.data() + refs[entry].textAt + s.keyAt; }
    std::string path(std::uint32_t entry) const { return text.substr(refs[entry].textAt, refs[entry].textLen); }

private:
    struct Ref {
        std::uint32_t textAt, textLen;
    };

    // Leading steps of the entry before (`before`, at `prior`) that `ref`
    // takes over unread: the texts agree on them and each ends in both. Not
    // past a "[]".
    std::size_t sharedSteps(const Ref& prior, const Ref& ref) const {
        const char* a = text.data() + prior.textAt;
        const char* b = text.data() + ref.textAt;
        const std::size_t common = commonLength(a, b, std::min(prior.textLen, ref.textLen));
        std::size_t shared = 0;
        for (const Step& s : before) {
            if (s.kind == Step::Append || s.end > common) break;
            if (s.end == common && s.end < ref.textLen && b[s.end] != '.' && b[s.end] != '[') break;
            ++shared;
        }
        return shared;
    }

    std::string text;
    std::vector<Ref> refs;
    std::vector<Step> steps, before;
};

struct Instruction {
    ModifiedPath::Kind kind;
    const char* list;  // "SET" or "DEL", for refusals
    Json::ArrayIndex uEntry;
    std::uint32_t path;      // in the PathStore
    std::size_t shared = 0;  // leading steps shared with the entry before
    unsigned uMode = 0;
    const Json::Value* pVal = nullptr;
};

// The member `key` of an object, or null.
const Json::Value* member(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

Json::Value* member(Json::Value& object, const char* key, std::size_t len) {
    return const_cast<Json::Value*>(object.find(key, key + len));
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

// A path the fast reader does not take: compile says what is wrong with it.
[[noreturn]] void refusePath(const char* list, Json::ArrayIndex i, const std::string& path) {
    PathSteps steps;
    try {
        steps = JsonPath::compile(path);
    } catch (const std::invalid_argument& e) {
        refuse(list, i, e.what());
    }
    if (!JsonPath::isConcrete(steps)) refuse(list, i, "\"" + path + "\" is not a concrete path");
    throw std::logic_error("JsonModifier: the path readers disagree on \"" + path + "\"");
}

bool named(const char* name, const char* end, const char* key, std::size_t len) {
    return name != nullptr && static_cast<std::size_t>(end - name) == len && std::memcmp(name, key, len) == 0;
}

// Small objects are read member by member, which touches less than a search.
constexpr Json::ArrayIndex kSmallObject = 8;

const Json::Value* smallMember(const Json::Value& object, const char* key, std::size_t len) {
    if (object.size() > kSmallObject) return object.find(key, key + len);
    for (auto it = object.begin(), last = object.end(); it != last; ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        if (named(name, end, key, len)) return &*it;
    }
    return nullptr;
}

// The members of an entry the applier reads.
struct EntryMembers {
    const Json::Value* dest = nullptr;
    const Json::Value* mode = nullptr;
    const Json::Value* val = nullptr;
};

EntryMembers entryMembers(const Json::Value& entry) {
    EntryMembers m;
    if (entry.size() > kSmallObject) {
        m.dest = member(entry, "DEST");
        m.mode = member(entry, "MODE");
        m.val = member(entry, "VAL");
        return m;
    }
    for (auto it = entry.begin(), last = entry.end(); it != last; ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        if (named(name, end, "DEST", 4)) {
            m.dest = &*it;
        } else if (named(name, end, "MODE", 4)) {
            m.mode = &*it;
        } else if (named(name, end, "VAL", 3)) {
            m.val = &*it;
        }
    }
    return m;
}

bool readInstruction(const Json::Value& entry, ModifiedPath::Kind kind, Json::ArrayIndex i, PathStore& paths,
                     Instruction& out) {
    const char* list = kind == ModifiedPath::Set ? "SET" : "DEL";
    if (entry.isNull()) return false;
    if (!entry.isObject()) refuse(list, i, "entry is no object");
    const EntryMembers members = entryMembers(entry);
    const Json::Value* dest = members.dest;
    if (dest == nullptr || dest->isNull()) return false;
    if (!dest->isObject()) refuse(list, i, "DEST is no object");
    const Json::Value* path = smallMember(*dest, "PATH", 4);
    if (path == nullptr || path->isNull()) return false;
    if (!path->isString()) refuse(list, i, "PATH is no text");
    const char* begin = nullptr;
    const char* end = nullptr;
    path->getString(&begin, &end);
    out.kind = kind;
    out.list = list;
    out.uEntry = i;
    if (!paths.add(begin, static_cast<std::size_t>(end - begin), out.shared)) {
        refusePath(list, i, std::string(begin, end));
    }
    out.path = paths.last();
    if (kind == ModifiedPath::Del && paths.current().empty()) refuse(list, i, "the root cannot be deleted");
    out.uMode = (members.mode != nullptr && members.mode->isUInt()) ? members.mode->asUInt() : 0;
    out.pVal = members.val;
    return true;
}

// The elements of a list in index order; an index the list does not hold
// reads as null, as the list's operator[] gives it.
class ListCursor {
public:
    explicit ListCursor(const Json::Value* list) {
        if (list == nullptr) return;
        it = list->begin();
        end = list->end();
    }
    // For rising `i` only. The cursor moves past the element it gives, so
    // the next index is read once.
    const Json::Value& at(Json::ArrayIndex i) {
        for (; it != end; ++it) {
            const Json::ArrayIndex k = it.index();
            if (k > i) break;
            if (k == i) return *it++;
        }
        return Json::Value::nullSingleton();
    }

private:
    Json::Value::const_iterator it, end;
};

// The nodes the last entry went through, by depth: the next entry starts
// from the deepest one its path shares. A SET changes only the node it
// stores into, so every node on its way stays where it is; after a DEL the
// trail starts again at the root.
class Trail {
public:
    explicit Trail(Json::Value& document) { nodes.push_back(&document); }
    Json::Value* at(std::size_t depth) const { return nodes[depth]; }
    std::size_t depth() const { return nodes.size() - 1; }
    // Keeps the nodes down to `depth`.
    void cut(std::size_t depth) { nodes.resize(depth + 1); }
    void push(Json::Value* node) { nodes.push_back(node); }

private:
    std::vector<Json::Value*> nodes;
};

// What the applied entries of a body changed, enough to put it back. A node
// is found again by the path of its entry: when an entry is undone, every
// later one has been undone already, so the document is as that entry found it.
class Journal {
public:
    Journal(Json::Value& document, const PathStore& store, std::size_t entries) : doc(document), paths(store) {
        notes.reserve(std::min<std::size_t>(entries, 4096));
    }

    // The node at `depth` had the value `old` (it was overwritten or emptied).
    void restore(std::uint32_t path, std::size_t depth, Json::Value&& old) {
        notes.emplace_back(Note::Restore, path, depth, 0, std::move(old));
    }
    // The member at step `depth` of the object at `depth` was created.
    void created(std::uint32_t path, std::size_t depth) { notes.emplace_back(Note::Erase, path, depth, 0); }
    // The array at `depth` had `size` elements before it grew.
    void grew(std::uint32_t path, std::size_t depth, Json::ArrayIndex size) {
        notes.emplace_back(Note::Truncate, path, depth, size);
    }
    // The child at step `depth` of the container at `depth` was removed.
    void removed(std::uint32_t path, std::size_t depth, Json::Value&& old) {
        notes.emplace_back(Note::Reinsert, path, depth, 0, std::move(old));
    }

    void rollback() {
        for (auto note = notes.rbegin(); note != notes.rend(); ++note) undo(*note);
        notes.clear();
    }

private:
    struct Note {
        enum Kind { Restore, Erase, Truncate, Reinsert };
        Note(Kind k, std::uint32_t p, std::size_t d, Json::ArrayIndex n, Json::Value&& v = Json::Value())
            : kind(k), path(p), depth(d), size(n), old(std::move(v)) {}
        Kind kind;
        std::uint32_t path;
        std::size_t depth;
        Json::ArrayIndex size;
        Json::Value old;
    };

    Json::Value& node(std::uint32_t path, std::size_t depth) {
        Json::Value* cur = &doc;
        for (std::size_t k = 0; k < depth; ++k) {
            const Step& step = steps[k];
            cur = step.kind == Step::Member
                      ? member(*cur, paths.key(path, step), step.keyLen)
                      : (cur->isArray() && step.uIndex < cur->size() ? &(*cur)[step.uIndex] : nullptr);
            if (cur == nullptr) throw std::logic_error("JsonModifier: undo lost its node");
        }
        return *cur;
    }

    void undo(Note& note) {
        paths.reread(note.path, steps);
        Json::Value& target = node(note.path, note.depth);
        if (note.kind == Note::Restore) {
            target.swap(note.old);
        } else if (note.kind == Note::Truncate) {
            target.resize(note.size);
        } else {
            const Step& child = steps[note.depth];
            const char* key = paths.key(note.path, child);
            if (note.kind == Note::Erase) {
                target.removeMember(key, key + child.keyLen, nullptr);
            } else if (child.kind == Step::Member) {
                target.demand(key, key + child.keyLen)->swap(note.old);
            } else {
                target.insert(child.uIndex, std::move(note.old));
            }
        }
    }

    Json::Value& doc;
    const PathStore& paths;
    std::vector<Note> notes;
    std::vector<Step> steps;  // of the note being undone
};

// Walks the entry's path down to `count` steps in one pass, checking each
// step and creating what is missing, from the deepest node of the trail
// the path shares. Only the first node created is journalled: undoing it
// removes everything below it too.
class Descent {
public:
    Descent(const Instruction& instruction, const PathStore& store, Trail& trail, Journal& journal)
        : in(instruction), paths(store), way(trail), log(journal), depth(std::min(in.shared, trail.depth())) {
        way.cut(depth);
        cur = way.at(depth);
    }

    Json::Value& to(std::size_t count) {
        for (; depth < count; ++depth) {
            const Step& step = paths.current()[depth];
            cur = step.kind == Step::Member ? &intoMember(step) : &intoElement(step);
            way.push(cur);
        }
        return *cur;
    }

    // The array the final "[]" names, created when null.
    Json::Value& list() {
        Json::Value& node = to(steps() - 1);
        if (!makeContainer(Json::arrayValue)) {
            refuse(in, "\"" + paths.path(in.path) + "\" names a list below a value that is no array");
        }
        return node;
    }

    bool createdSomething() const { return created; }
    std::size_t depthReached() const { return depth; }
    std::size_t steps() const { return paths.current().size(); }

private:
    // False when the node is a value of another type.
    bool makeContainer(Json::ValueType type) {
        if (cur->isNull()) {
            if (!created) log.restore(in.path, depth, Json::Value());
            created = true;
            *cur = Json::Value(type);
        }
        return cur->type() == type;
    }

    Json::Value& intoMember(const Step& step) {
        const char* key = paths.key(in.path, step);
        if (!makeContainer(Json::objectValue)) {
            refuse(in, "\"" + std::string(key, step.keyLen) + "\" below a value that is no object");
        }
        if (Json::Value* child = member(*cur, key, step.keyLen)) return *child;
        if (!created) log.created(in.path, depth);
        created = true;
        return *cur->demand(key, key + step.keyLen);
    }

    Json::Value& intoElement(const Step& step) {
        if (!makeContainer(Json::arrayValue)) refuse(in, "index below a value that is no array");
        const Json::ArrayIndex size = cur->size();
        if (step.uIndex >= size + JsonModifier::kMaxArrayGrowth) {
            refuse(in, "index " + std::to_string(step.uIndex) + " grows an array of " + std::to_string(size) +
                           " too far");
        }
        if (step.uIndex >= size) {
            if (!created) log.grew(in.path, depth, size);
            created = true;
        }
        return (*cur)[step.uIndex];
    }

    const Instruction& in;
    const PathStore& paths;
    Trail& way;
    Journal& log;
    std::size_t depth;
    Json::Value* cur;
    bool created = false;
};

bool endsInList(const PathStore& paths) {
    return !paths.current().empty() && paths.current().back().kind == Step::Append;
}

void applySet(const Instruction& in, const PathStore& paths, Trail& trail, Journal& journal) {
    Json::Value value = in.pVal ? *in.pVal : Json::Value();
    Descent walk(in, paths, trail, journal);
    if (endsInList(paths)) {
        Json::Value& list = walk.list();
        if (!walk.createdSomething()) journal.grew(in.path, walk.depthReached(), list.size());
        list.append(std::move(value));
        return;
    }
    Json::Value& node = walk.to(walk.steps());
    if (!walk.createdSomething()) journal.restore(in.path, walk.steps(), std::move(node));
    node.swap(value);
}

// The existing node at the first `count` steps, or null.
Json::Value* find(Json::Value& document, const Instruction& in, const PathStore& paths, std::size_t count) {
    Json::Value* cur = &document;
    for (std::size_t k = 0; k < count && cur != nullptr; ++k) {
        const Step& step = paths.current()[k];
        if (step.kind == Step::Member) {
            cur = cur->isObject() ? member(*cur, paths.key(in.path, step), step.keyLen) : nullptr;
        } else {
            cur = (cur->isArray() && step.uIndex < cur->size()) ? &(*cur)[step.uIndex] : nullptr;
        }
    }
    return cur;
}

void applyDel(Json::Value& document, const Instruction& in, const PathStore& paths, Trail& trail,
              Journal& journal) {
    const std::size_t last = paths.current().size() - 1;
    if (endsInList(paths)) {
        Descent walk(in, paths, trail, journal);
        Json::Value& list = walk.list();
        Json::Value empty(Json::arrayValue);
        list.swap(empty);
        if (!walk.createdSomething()) journal.restore(in.path, last, std::move(empty));
        trail.cut(0);
        return;
    }
    trail.cut(0);
    Json::Value* parent = find(document, in, paths, last);
    if (parent == nullptr) return;
    const Step& step = paths.current()[last];
    Json::Value removed;
    if (step.kind == Step::Member) {
        const char* key = paths.key(in.path, step);
        if (!parent->isObject() || !parent->removeMember(key, key + step.keyLen, &removed)) return;
        journal.removed(in.path, last, std::move(removed));
    } else if (parent->isArray() && step.uIndex < parent->size()) {
        if (in.uMode == 1) {
            (*parent)[step.uIndex].swap(removed);
            journal.restore(in.path, last + 1, std::move(removed));
        } else {
            parent->removeIndex(step.uIndex, &removed);
            journal.removed(in.path, last, std::move(removed));
        }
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

    PathStore paths(std::size_t(setCount) + delCount);
    Trail trail(document);
    Journal journal(document, paths, std::size_t(setCount) + delCount);
    const std::size_t reported = changes ? changes->size() : 0;
    auto run = [&](const Json::Value& entry, ModifiedPath::Kind kind, Json::ArrayIndex i) {
        Instruction in;
        if (!readInstruction(entry, kind, i, paths, in)) return;
        if (kind == ModifiedPath::Set) {
            applySet(in, paths, trail, journal);
        } else {
            applyDel(document, in, paths, trail, journal);
        }
        if (changes) changes->push_back(ModifiedPath{kind, paths.path(in.path)});
    };
    ListCursor setEntries(sets), delEntries(dels);
    try {
        for (Json::ArrayIndex i = 0; i < std::max(setCount, delCount); ++i) {
            if (i < delCount) run(delEntries.at(i), ModifiedPath::Del, i);
            if (i < setCount) run(setEntries.at(i), ModifiedPath::Set, i);
        }
    } catch (...) {
        journal.rollback();
        if (changes) changes->erase(changes->begin() + static_cast<std::ptrdiff_t>(reported), changes->end());
        throw;
    }
}

}  // namespace JSON
}  // namespace TALVERON
