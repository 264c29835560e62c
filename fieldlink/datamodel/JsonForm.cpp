#include "JsonForm.h"

#include "ExceptionLog.h"
#include "JsonText.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {


namespace {

// Member names of the entries, kept as they are: no copy of the name per entry.
const Json::StaticString kDest("DEST");
const Json::StaticString kPath("PATH");
const Json::StaticString kMode("MODE");
const Json::StaticString kVal("VAL");

// Null, or an object with no members but these.
bool bOnly(const Json::Value& node, std::initializer_list<const char*> keys) {
    if (node.isNull()) return true;
    if (!node.isObject()) return false;
    Json::ArrayIndex known = 0;
    for (const char* key : keys) known += node.isMember(key) ? 1 : 0;
    return known == node.size();
}

// Entry `index` of the list, made from a copy of entry 0 when it is not entry
// 0. When entry 0 holds nothing but what the writer sets (the path and the
// `written` members), the new entry starts empty instead: the same entry once
// the writer is done.
Json::Value& entryFromPattern(Json::Value& list, unsigned int index, std::initializer_list<const char*> written) {
    if (index == 0) return list[0];
    const Json::Value& pattern = list[0];
    Json::Value& entry = list[index];
    if (bOnly(pattern, written) && (!pattern.isObject() || bOnly(pattern["DEST"], {"PATH"}))) {
        entry = Json::Value(Json::objectValue);
    } else {
        entry = pattern;
    }
    return entry;
}

// Length of a "%d" or "%0Nd" (N one digit) directive at `at`; 0 for any other.
std::size_t plainDirective(const std::string& format, std::size_t at) {
    if (format.compare(at, 2, "%d") == 0) return 2;
    const bool padded = at + 3 < format.size() && format[at + 1] == '0' && format[at + 2] >= '1' &&
                        format[at + 2] <= '9' && format[at + 3] == 'd';
    return padded ? 4 : 0;
}

// The number of plain directives of a format; npos when it has any other.
std::size_t plainDirectives(const std::string& format) {
    std::size_t count = 0;
    for (std::size_t at = format.find('%'); at != std::string::npos; ++count) {
        const std::size_t length = plainDirective(format, at);
        if (length == 0) return std::string::npos;
        at = format.find('%', at + length);
    }
    return count;
}

bool bNamed(const Json::ValueIteratorBase& it, const char* key, std::size_t len) {
    const char* end = nullptr;
    const char* name = it.memberName(&end);
    return name != nullptr && std::size_t(end - name) == len && std::memcmp(name, key, len) == 0;
}

// Entry 0 as the SET template has it: "DEST" holding only "PATH", "MODE"
// and "VAL" (members come in key order). A copy of it with path, value and
// mode written over is an entry of just these, so such entries are made
// from a shell instead.
bool bSetPattern(const Json::Value& first) {
    if (!first.isObject() || first.size() != 3) return false;
    auto member = first.begin();
    const Json::Value& dest = *member;
    if (!bNamed(member, "DEST", 4) || !bNamed(++member, "MODE", 4) || !bNamed(++member, "VAL", 3)) return false;
    return dest.isObject() && dest.size() == 1 && bNamed(dest.begin(), "PATH", 4);
}

// Element 0 of a list, made when missing, as operator[] does.
Json::Value& firstOf(Json::Value& list) {
    if (list.isArray() && list.size() != 0) {
        auto first = list.begin();
        if (first.index() == 0) return *first;
    }
    return list[0];
}

// Member `key` of `node`, made when missing as operator[] makes it. The one
// member of a one-member object, the shape of a telegram body, is taken
// without a search.
Json::Value& bodyMember(Json::Value& node, const char* key, std::size_t len) {
    if (node.isObject() && node.size() == 1) {
        const Json::Value::iterator only = node.begin();
        if (bNamed(only, key, len)) return *only;
    }
    return node[key];
}

Json::Value& setList(Json::Value& root) {
    return bodyMember(bodyMember(bodyMember(root, "INST", 4), "SET", 3), "VAL", 3);
}

// An entry of that form on static keys. Copying it clones the tree without
// a search; its members come in key order: "DEST" ("PATH"), "MODE", "VAL".
const Json::Value& setEntryShell() {
    static const Json::Value shell = [] {
        Json::Value entry(Json::objectValue);
        entry[kDest][kPath] = Json::Value();
        entry[kMode] = 0u;
        entry[kVal] = Json::Value();
        return entry;
    }();
    return shell;
}

void logSetEntry(const Json::Value& root, bool log) {
    if (log && TALVERON::Logger::Instance().isLog(1)) {
        TALVERON::Logger::Instance().Log("JsonForm: vInstrSetVal " + TALVERON::JSON::toText(root), 1);
    }
}

}  // namespace

Json::Value& JsonForm::SetList::list() {
    if (pjList == nullptr) pjList = &setList(jRoot);
    return *pjList;
}

// Entry 0 in the bare SET form. Writing entry 0 gives it no members but
// path, mode and value, and an entry 0 without others makes the same new
// entries either way; so it is read once.
bool JsonForm::SetList::bBareEntry0() {
    if (eEntry0 == Entry0::Unread) eEntry0 = bSetPattern(firstOf(list())) ? Entry0::Bare : Entry0::Other;
    return eEntry0 == Entry0::Bare;
}

// Entry `index` of the SET list with its path, value and mode.
template <class Value>
void JsonForm::SetList::write(unsigned int index, const std::string& path, Value&& value, unsigned int mode) {
    if (index != 0 && bBareEntry0()) {
        Json::Value& entries = list();
        Json::Value& entry =
            index == entries.size() ? entries.append(setEntryShell()) : (entries[index] = setEntryShell());
        auto member = entry.begin();
        *(*member).begin() = path;
        ++member;
        if (mode != 0) *member = mode;  // the shell's MODE is an unsigned 0 already
        *++member = std::forward<Value>(value);
        return;
    }
    Json::Value& entry = entryFromPattern(list(), index, {"DEST", "MODE", "VAL"});
    entry[kDest][kPath] = path;
    entry[kVal] = std::forward<Value>(value);
    entry[kMode] = mode;
}

void JsonForm::SetList::vWrite(unsigned int index, const std::string& path, Json::Value&& value, unsigned int mode) {
    write(index, path, std::move(value), mode);
}

void JsonForm::SetList::vWrite(unsigned int index, const std::string& path, const Json::Value& value,
                               unsigned int mode) {
    write(index, path, value, mode);
}

void JsonForm::vInstrSetVal(Json::Value& root, unsigned int index, std::string& path, const Json::Value& value,
                            unsigned int mode, bool log) {
    SetList(root).vWrite(index, path, value, mode);
    logSetEntry(root, log);
}

void JsonForm::vInstrSetVal(Json::Value& root, unsigned int index, const std::string& path, Json::Value&& value,
                            unsigned int mode, bool log) {
    SetList(root).vWrite(index, path, std::move(value), mode);
    logSetEntry(root, log);
}

void JsonForm::vInstrSetVal(TALVERON::Telegram* telegram, unsigned int index, std::string path,
                            const Json::Value& value, unsigned int mode, bool log) {
    vInstrSetVal(telegram->getRootValue(), index, path, value, mode, log);
}

std::string JsonForm::strFillIndices(const std::string& format, std::initializer_list<unsigned> indices) {
    if (plainDirectives(format) != indices.size()) {
        boost::format text(format);
        for (unsigned index : indices) text % index;
        return text.str();
    }
    std::string out;
    out.reserve(format.size() + 4 * indices.size());
    auto index = indices.begin();
    std::size_t from = 0;
    for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', from)) {
        out.append(format, from, at - from);
        const std::size_t length = plainDirective(format, at);
        const std::string digits = std::to_string(*index++);
        const std::size_t width = length == 4 ? static_cast<std::size_t>(format[at + 2] - '0') : 0;
        if (digits.size() < width) out.append(width - digits.size(), '0');
        out += digits;
        from = at + length;
    }
    out.append(format, from, std::string::npos);
    return out;
}

void JsonForm::vInstrDelVal(Json::Value& root, unsigned int index, std::string& path, unsigned int mode) {
    Json::Value& entry = entryFromPattern(root["INST"]["DEL"]["VAL"], index, {"DEST", "MODE"});
    entry[kDest][kPath] = path;
    entry[kMode] = mode;
}

void JsonForm::vInstrDelVal(TALVERON::Telegram* telegram, unsigned int index, std::string path, unsigned int mode) {
    vInstrDelVal(telegram->getRootValue(), index, path, mode);
}

// ---- Node templates ----

namespace {

// One complete set of the ten node templates.
struct DeviceNodes {
    Json::Value jGStruct, jGActivStruct;
    Json::Value jM_Struct, jM_ActivStruct;
    Json::Value jMStruct, jMActivStruct;
    Json::Value jA_Struct, jA_ActivStruct;
    Json::Value jPStruct, jPActivStruct;

    bool operator==(const DeviceNodes& o) const {
        return jGStruct == o.jGStruct && jGActivStruct == o.jGActivStruct && jM_Struct == o.jM_Struct &&
               jM_ActivStruct == o.jM_ActivStruct && jMStruct == o.jMStruct && jMActivStruct == o.jMActivStruct &&
               jA_Struct == o.jA_Struct && jA_ActivStruct == o.jA_ActivStruct && jPStruct == o.jPStruct &&
               jPActivStruct == o.jPActivStruct;
    }
};

// The published templates. A set, once published, is never changed and is
// kept until exit: jGetDeviceNode hands out references into it, which a
// reader may still hold when the next set is published. A set equal to one
// already kept is not stored twice, so repeated hand-overs of the same master
// JSON cost nothing.
class DeviceNodeStore {
public:
    ~DeviceNodeStore() { pCurrent.store(nullptr, std::memory_order_release); }

    const DeviceNodes* current() const { return pCurrent.load(std::memory_order_acquire); }

    void publish(std::unique_ptr<DeviceNodes> nodes) {
        std::lock_guard<std::mutex> lock(mtx);
        for (const auto& set : kept) {
            if (*set == *nodes) {
                pCurrent.store(set.get(), std::memory_order_release);
                return;
            }
        }
        kept.push_back(std::move(nodes));
        pCurrent.store(kept.back().get(), std::memory_order_release);
    }

private:
    std::mutex mtx;
    std::vector<std::unique_ptr<const DeviceNodes>> kept;
    std::atomic<const DeviceNodes*> pCurrent{nullptr};
};

DeviceNodeStore& nodeStore() {
    static DeviceNodeStore store;
    return store;
}

const Json::ArrayIndex kFirst = 0;

// `format` with its one "%d" filled.
std::string fillIndex(const std::string& format, int index) {
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), index);
    return text;
}

// Copy of element 0 of `parent`[key] (the list is made when missing), marked active.
Json::Value activeCopyOfFirst(Json::Value& parent, const std::string& key) {
    Json::Value node = parent[key][kFirst];
    node[JsonForm::strJS[107]] = true;
    return node;
}

void buildActiveForms(const Json::Value& master, DeviceNodes& n) {
    const std::string& act = JsonForm::strJS[107];
    const std::string& M_ = JsonForm::strJS[11];
    const std::string& A_ = JsonForm::strJS[17];
    n.jGActivStruct = master[JsonForm::strJS[7]][JsonForm::strJS[9]][kFirst];
    n.jGActivStruct[act] = true;
    n.jM_ActivStruct = activeCopyOfFirst(n.jGActivStruct, M_);
    n.jMActivStruct = activeCopyOfFirst(n.jM_ActivStruct, JsonForm::strJS[14]);
    n.jA_ActivStruct = activeCopyOfFirst(n.jGActivStruct, A_);
    n.jPActivStruct = activeCopyOfFirst(n.jA_ActivStruct, JsonForm::strJS[20]);
    // The active forms carry no children of their own.
    n.jA_ActivStruct[JsonForm::strJS[20]][kFirst] = Json::Value();
    n.jGActivStruct[M_][kFirst] = Json::Value();
    n.jGActivStruct[A_][kFirst] = Json::Value();
}

void buildEmptyForms(DeviceNodes& n) {
    TALVERON::JSON::JSONObject form(JsonForm::strGStruct);
    n.jGStruct = form.getRootValue();
    const std::pair<const std::string*, Json::Value*> rest[] = {{&JsonForm::strM_Struct, &n.jM_Struct},
                                                                {&JsonForm::strMStruct, &n.jMStruct},
                                                                {&JsonForm::strA_Struct, &n.jA_Struct},
                                                                {&JsonForm::strPStruct, &n.jPStruct}};
    for (const auto& r : rest) {
        std::string text = *r.first;
        form.setRepresentation(text);
        *r.second = form.getRootValue();
    }
}

}  // namespace

const Json::Value& JsonForm::jGetDeviceNode(DEVICENODE level, bool active) {
    const DeviceNodes* n = nodeStore().current();
    if (n == nullptr) return Json::Value::nullSingleton();
    switch (level) {
        case DEVICENODE_G: return active ? n->jGActivStruct : n->jGStruct;
        case DEVICENODE_M: return active ? n->jMActivStruct : n->jMStruct;
        case DEVICENODE_M_: return active ? n->jM_ActivStruct : n->jM_Struct;
        case DEVICENODE_A_: return active ? n->jA_ActivStruct : n->jA_Struct;
        case DEVICENODE_P: return active ? n->jPActivStruct : n->jPStruct;
    }
    return n->jGStruct;
}

TALVERON::type_pTelegram JsonForm::ptgInit(const Json::Value& master) {
    try {
        auto nodes = std::make_unique<DeviceNodes>();
        buildActiveForms(master, *nodes);
        buildEmptyForms(*nodes);
        Json::Value blank = nodes->jGStruct;
        nodeStore().publish(std::move(nodes));

        std::string path = fillIndex("$." + strJS[7] + "." + strJS[10], 0);
        auto telegram = std::make_unique<TALVERON::Telegram>(strDataInstrSetValRaw);
        vInstrSetVal(telegram.get(), 0, path, blank, 0, false);
        return telegram;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JsonForm::ptgInit() failed");
    }
}

// ---- Reply-key tables ----

namespace {

// An instance-table entry: its key and the static keys whose templates are
// joined, in order; no component means the empty template.
struct Composition {
    const char* key;
    std::vector<const char*> parts;
};

const std::vector<Composition>& deviceList() {
    static const std::vector<Composition> list = {
        {"GB", {"GB"}},
        {"VO", {"TYP", "OPT", "V"}},
        {"SN", {"SN"}},
        {"BR", {}},
        {"GE", {"ADR", "GA", "T@", "MA", "MDI"}},
        {"HY", {"HY"}},
        {"KF", {"FR", "CST", "T@", "T@", "T@", "S"}},
        {"WR", {"WR", "T@", "T@", "AZS", "AZA"}},
        {"NR", {"NR", "NRA"}},
        {"Z1", {"ZYK", "ZYKS", "AM"}},
        {"Z3", {"AZ", "T@", "AZV"}},
        {"U1", {"STAM", "STAZ", "STAZH"}},
        {"D1", {"STAM", "STAD", "STADH"}},
        {"U2", {"STOM", "STOZ", "STOZH"}},
        {"D2", {"STOM", "STOD", "STODH"}},
        {"MD", {"STOM", "MD", "MDH"}},
        {"GV", {}},
        {"KG", {"KG"}},
        {"SP", {}},
        {"DI", {}},
        {"SD", {"SD"}},
        {"TK", {"TK"}},
        {"LD", {"LD"}},
        {"CJ", {"CJ"}},
        {"UZ", {"UZ"}},
        {"DA", {"DA"}},
        {"T1", {}},
        {"T2", {}},
        {"MZ", {}},
        {"T3", {}},
        {"T4", {}},
        {"UB", {"UB", "UB1", "UB2"}},
        {"US", {"US"}},
        {"UF", {"UF"}},
        {"AT", {"AT1", "AT2"}},
        {"AK", {"AK1", "AK2"}},
        {"RK", {"RK1", "RK2"}},
        {"LM", {"LM1", "LM3", "LM2", "LM4"}},
        {"LS", {"LS1", "LS2"}},
        {"LZ", {}},
        {"C0", {}},
        {"C1", {}},
        {"C2", {}},
        {"C3", {}},
        {"C4", {"C4"}},
        {"C5", {}},
        {"SI", {}},
        {"SE", {}},
        {"SF", {}},
        {"SZ", {}},
        {"U3", {}},
        {"D3", {}},
        {"U4", {}},
        {"D4", {}},
        {"DT", {}},
        {"FI", {}},
        {"KO", {}},
        {"M5", {"M5"}},
        {"M6", {"M6"}},
        {"M7", {"M7"}},
        {"M8", {"M8"}},
        {"M9", {"M9"}},
        {"STAT", {"STST_T", "STST_ID"}},
    };
    return list;
}

const std::vector<Composition>& channelList() {
    static const std::vector<Composition> list = {
        {R"(T\)", {}},
        {R"(M\)", {R"(M\)"}},
        {R"(MGI\)", {R"(MGI\)"}},
        {R"(MM_I\)", {R"(MM_I\)"}},
        {R"(MMI\)", {R"(MMI\)"}},
        {R"(B\)", {R"(B\)"}},
        {R"(B\$)", {R"(B\$)"}},
        {R"(K\)", {R"(K\)"}},
        {R"(1K\)", {R"(1K\)"}},
        {R"(H\)", {R"(H\)"}},
        {R"(L\)", {R"(L\)"}},
        {R"(O\)", {R"(O\)", "KORR"}},
        {R"(1$\)", {R"(1$\)", "1$1", "1$2", "1$3", "1$4", "1$5", "1$6", "1$7"}},
        {R"(F\)", {R"(F\)", "KORR"}},
        {R"(V\)", {R"(V\)", "KORR"}},
        {R"(m\)", {R"(m\)"}},
        {R"(2$\)", {R"(2$\)"}},
        {"2$*#", {"2$*#", "2$RE"}},
        {R"(1z\)", {R"(1z\)", R"(1zK\)", R"(1zD\)"}},
        {R"(Q\)", {R"(Q\)"}},
        {R"(2R\)", {R"(2R\)"}},
        {R"(3R\)", {R"(3R\)"}},
        {R"(1O\)", {R"(1O\)", "KORR"}},
        {R"(1F\)", {R"(1F\)", "KORR"}},
        {R"(1k\)", {R"(1k\)", R"(1k1\)", R"(1k2\)", R"(1k3\)", R"(1k4\)", R"(1k5\)", R"(1k6\)", R"(1k7\)", R"(1kB\)", R"(1kDIM\)", R"(1kNP\)", R"(1kST\)", R"(1kBA\)", R"(1kFA\)", R"(1kEX\)", R"(1kAA\)", R"(1kAE\)", R"(1kGWMA\)", R"(1kGWMI\)", R"(1kEF1\)", R"(1kEF2\)", R"(1kEF3\)", R"(1kEF4\)", R"(1kEF5\)", R"(1kEF7\)", R"(1kEF8\)", R"(1kMPX\)", R"(1kB1\)", R"(1kB2\)", R"(1kAF\)", R"(1kAH\)", R"(1kAL\)", R"(1kRH\)", R"(1kRL\)", R"(1kZERT\)", R"(1kZER\)", R"(1kADJ\)", R"(1kSET\)"}},
        {R"(1m\)", {R"(1m\)", R"(1m\D)", R"(1m\MA)", R"(1m\MI)", R"(1m\MT)", R"(1m\A)"}},
        {R"(2O\)", {R"(2O\)"}},
        {R"(2F\)", {R"(2F\)"}},
        {R"(a\)", {R"(a\)"}},
        {R"(e\)", {R"(e\)"}},
        {R"(1E\)", {R"(1E\)"}},
        {R"(2E\)", {R"(2E\)"}},
        {R"(2m\)", {R"(2m\)"}},
        {R"(2k\)", {R"(2k\)"}},
        {R"(h\)", {R"(h\)"}},
        {R"(l\)", {R"(l\)"}},
        {R"(z\)", {R"(z\)"}},
        {R"(u\)", {R"(u\)"}},
        {R"(3u\)", {R"(3u\)"}},
        {R"(2g\)", {R"(2g\)"}},
    };
    return list;
}

void compose(std::map<std::string, std::string>& table, const std::vector<Composition>& list,
             const std::map<std::string, std::string>& source) {
    for (const Composition& c : list) {
        std::string text;
        for (const char* part : c.parts) {
            auto it = source.find(part);
            if (it != source.end()) text += it->second;
        }
        table.emplace(c.key, std::move(text));  // the first entry of a key stays
    }
}

}  // namespace

JsonForm::JsonForm(JSONTAB tab) {
    switch (tab) {
        case JSONTAB_G: compose(mapInstr, deviceList(), mapGInstr); break;
        case JSONTAB_M_: mapInstr = mapM_Instr; break;
        case JSONTAB_M_I: mapInstr = mapM_IInstr; break;
        case JSONTAB_M_ID: mapInstr = mapM_IDInstr; break;
        case JSONTAB_M: compose(mapInstr, channelList(), mapMInstr); break;
        case JSONTAB_MEAS: mapInstr = mapMeasInstr; break;
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
