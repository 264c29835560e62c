#include "JsonPath.h"

#include "Logger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace TALVERON {
namespace JSON {

namespace {

constexpr std::size_t kMaxIndexDigits = 9;

bool opensStep(char c) { return c == '.' || c == '['; }

class PathReader {
public:
    explicit PathReader(const std::string& text) : s(text) {}

    PathSteps read() {
        if (s.empty() || s[0] != '$') fail("does not start with '$'");
        pos = 1;
        PathSteps steps;
        // Room for every step at once: no new storage and moves while the list grows.
        steps.reserve(static_cast<std::size_t>(std::count_if(s.begin(), s.end(), opensStep)));
        while (pos < s.size()) {
            if (steps.size() > 0 && steps.back().kind == PathStep::Append) fail("'[]' must end the path");
            steps.push_back(s[pos] == '.' ? member() : bracket());
        }
        return steps;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("malformed JSON path \"" + s + "\" at " + std::to_string(pos) + ": " + why);
    }

    bool at(const char* token) const { return s.compare(pos, std::char_traits<char>::length(token), token) == 0; }

    void expect(const char* token) {
        if (!at(token)) fail(std::string("expected \"") + token + "\"");
        pos += std::char_traits<char>::length(token);
    }

    void skipBlanks() {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }

    std::string key() {
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] != '.' && s[pos] != '[' && s[pos] != ']' && s[pos] != ' ' &&
               s[pos] != '=' && s[pos] != ')') {
            if (static_cast<unsigned char>(s[pos]) < 0x20) fail("control character in key");
            ++pos;
        }
        if (pos == start) fail("empty key");
        return s.substr(start, pos - start);
    }

    PathStep member() {
        ++pos;  // '.'
        PathStep step;
        step.kind = PathStep::Member;
        step.strKey = key();
        if (pos < s.size() && s[pos] != '.' && s[pos] != '[') fail("unexpected character after key");
        return step;
    }

    PathStep bracket() {
        if (s[pos] != '[') fail("expected '.' or '['");
        ++pos;
        PathStep step;
        if (at("*]")) {
            step.kind = PathStep::All;
            pos += 2;
        } else if (at("]")) {
            step.kind = PathStep::Append;
            pos += 1;
        } else if (at("?(")) {
            step = filter();
        } else {
            step.kind = PathStep::Index;
            step.uIndex = index();
            expect("]");
        }
        return step;
    }

    Json::ArrayIndex index() {
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) fail("expected an index");
        if (pos - start > kMaxIndexDigits) fail("index too large");
        return static_cast<Json::ArrayIndex>(std::strtoul(s.substr(start, pos - start).c_str(), nullptr, 10));
    }

    PathStep filter() {
        PathStep step;
        step.kind = PathStep::Filter;
        expect("?(");
        skipBlanks();
        expect("@");
        do {
            expect(".");
            step.filterKeys.push_back(key());
        } while (at("."));
        skipBlanks();
        expect("==");
        skipBlanks();
        const std::size_t start = pos;
        step.jLiteral = literal();
        step.strLiteral = s.substr(start, pos - start);
        skipBlanks();
        expect(")]");
        return step;
    }

    Json::Value literal() {
        if (at("true")) {
            pos += 4;
            return Json::Value(true);
        }
        if (at("false")) {
            pos += 5;
            return Json::Value(false);
        }
        const std::size_t start = pos;
        if (pos < s.size() && s[pos] == '-') ++pos;
        const std::size_t digits = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == digits) fail("expected true, false or a number");
        bool fraction = false;
        if (pos < s.size() && s[pos] == '.') {
            fraction = true;
            ++pos;
            const std::size_t decimals = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
            if (pos == decimals) fail("expected decimals");
        }
        const std::string number = s.substr(start, pos - start);
        if (!fraction && number.size() <= 18) return Json::Value(Json::Int64(std::strtoll(number.c_str(), nullptr, 10)));
        return Json::Value(std::strtod(number.c_str(), nullptr));
    }

    const std::string& s;
    std::size_t pos = 0;
};

bool filterMatches(const Json::Value& element, const PathStep& step) {
    const Json::Value* cur = &element;
    for (const std::string& k : step.filterKeys) {
        if (!cur->isObject()) return false;
        cur = cur->find(k.data(), k.data() + k.size());
        if (cur == nullptr) return false;
    }
    if (step.jLiteral.isBool()) return cur->isBool() && cur->asBool() == step.jLiteral.asBool();
    if (!cur->isNumeric() || cur->isBool()) return false;
    if (step.jLiteral.isInt64() && cur->isIntegral()) {
        if (cur->isInt64()) return cur->asInt64() == step.jLiteral.asInt64();
        return false;  // above the signed range: cannot equal the literal
    }
    return cur->asDouble() == step.jLiteral.asDouble();
}

struct Matcher {
    const PathSteps& steps;
    std::vector<const Json::Value*>* out;
    std::vector<std::string>* paths;

    void walk(const Json::Value& node, std::size_t i, std::string& where) const {
        if (i == steps.size()) {
            if (out) out->push_back(&node);
            if (paths) paths->push_back(where);
            return;
        }
        const PathStep& step = steps[i];
        switch (step.kind) {
            case PathStep::Member: {
                if (!node.isObject()) return;
                const Json::Value* child = node.find(step.strKey.data(), step.strKey.data() + step.strKey.size());
                if (child) descend(*child, i, where, paths ? "." + step.strKey : std::string());
                return;
            }
            case PathStep::Index:
                if (node.isArray() && step.uIndex < node.size()) descend(node[step.uIndex], i, where, step.uIndex);
                return;
            case PathStep::All:
            case PathStep::Filter:
                if (!node.isArray()) return;
                for (Json::ArrayIndex k = 0; k < node.size(); ++k) {
                    if (step.kind == PathStep::Filter && !filterMatches(node[k], step)) continue;
                    descend(node[k], i, where, k);
                }
                return;
            case PathStep::Append:
                return;  // names no existing node
        }
    }

    void descend(const Json::Value& child, std::size_t i, std::string& where, Json::ArrayIndex k) const {
        descend(child, i, where, paths ? "[" + std::to_string(k) + "]" : std::string());
    }

    void descend(const Json::Value& child, std::size_t i, std::string& where, const std::string& step) const {
        const std::size_t mark = where.size();
        where += step;
        walk(child, i + 1, where);
        where.resize(mark);
    }
};

}  // namespace

PathSteps JsonPath::compile(const std::string& path) { return PathReader(path).read(); }

namespace {

// A key character as PathReader::key takes it.
bool keyChar(char c) { return c != '.' && c != '[' && c != ']' && c != ' ' && c != '=' && c != ')'; }

}  // namespace

bool JsonPath::readConcrete(const char* s, std::size_t n, std::size_t pos, std::vector<ConcreteStep>& out) {
    if (n > UINT32_MAX) return false;
    const std::size_t mark = out.size();
    const auto refuse = [&out, mark] {
        out.resize(mark);
        return false;
    };
    if (pos == 0) {
        if (n == 0 || s[0] != '$') return refuse();
        pos = 1;
    }
    while (pos < n) {
        if (out.size() > mark && out.back().kind == ConcreteStep::Append) return refuse();  // '[]' must end the path
        ConcreteStep step;
        if (s[pos] == '.') {
            const std::size_t start = ++pos;
            while (pos < n && keyChar(s[pos])) {
                if (static_cast<unsigned char>(s[pos]) < 0x20) return refuse();
                ++pos;
            }
            if (pos == start || (pos < n && s[pos] != '.' && s[pos] != '[')) return refuse();
            step.kind = ConcreteStep::Member;
            step.keyAt = static_cast<std::uint32_t>(start);
            step.keyLen = static_cast<std::uint32_t>(pos - start);
        } else if (s[pos] == '[') {
            ++pos;
            if (pos < n && s[pos] == ']') {
                step.kind = ConcreteStep::Append;
            } else {
                const std::size_t start = pos;
                std::uint32_t value = 0;
                while (pos < n && s[pos] >= '0' && s[pos] <= '9') value = value * 10 + std::uint32_t(s[pos++] - '0');
                if (pos == start || pos - start > kMaxIndexDigits || pos >= n || s[pos] != ']') return refuse();
                step.kind = ConcreteStep::Index;
                step.uIndex = value;
            }
            ++pos;  // ']'
        } else {
            return refuse();
        }
        step.end = static_cast<std::uint32_t>(pos);
        out.push_back(step);
    }
    return true;
}

bool JsonPath::isConcrete(const PathSteps& steps) {
    for (const PathStep& step : steps) {
        if (step.kind == PathStep::All || step.kind == PathStep::Filter) return false;
    }
    return true;
}

std::string JsonPath::toText(const PathSteps& steps) {
    std::string text = "$";
    for (const PathStep& step : steps) {
        switch (step.kind) {
            case PathStep::Member: text += "." + step.strKey; break;
            case PathStep::Index: text += "[" + std::to_string(step.uIndex) + "]"; break;
            case PathStep::All: text += "[*]"; break;
            case PathStep::Append: text += "[]"; break;
            case PathStep::Filter: {
                text += "[?(@";
                for (const std::string& k : step.filterKeys) text += "." + k;
                text += " == " + step.strLiteral + ")]";
                break;
            }
        }
    }
    return text;
}

namespace {

// The one node a concrete path names, or null; its path as Parse prints it.
const Json::Value* concreteMatch(const Json::Value& root, const std::string& path,
                                 const std::vector<ConcreteStep>& steps, std::string* where) {
    const Json::Value* cur = &root;
    for (const ConcreteStep& step : steps) {
        if (step.kind == ConcreteStep::Member) {
            if (!cur->isObject()) return nullptr;
            cur = cur->find(path.data() + step.keyAt, path.data() + step.keyAt + step.keyLen);
            if (cur == nullptr) return nullptr;
            if (where) where->append(".").append(path, step.keyAt, step.keyLen);
        } else if (step.kind == ConcreteStep::Index) {
            if (!cur->isArray() || step.uIndex >= cur->size()) return nullptr;
            cur = &(*cur)[step.uIndex];
            if (where) where->append("[").append(std::to_string(step.uIndex)).append("]");
        } else {
            return nullptr;  // "[]" names no existing node
        }
    }
    return cur;
}

}  // namespace

bool JsonPath::Parse(const Json::Value& root, const std::string& path, std::vector<const Json::Value*>* out,
                     std::vector<std::string>* paths) {
    std::vector<ConcreteStep> concrete;
    if (readConcrete(path.data(), path.size(), 0, concrete)) {
        std::string where = "$";
        const Json::Value* found = concreteMatch(root, path, concrete, paths ? &where : nullptr);
        if (found != nullptr) {
            if (out) out->push_back(found);
            if (paths) paths->push_back(where);
        }
        return true;
    }
    PathSteps steps;
    try {
        steps = compile(path);
    } catch (const std::invalid_argument& e) {
        Logger::Instance().Log(std::string("JsonPath: ") + e.what(), 3);
        return false;
    }
    std::string where = "$";
    Matcher{steps, out, paths}.walk(root, 0, where);
    return true;
}

}  // namespace JSON
}  // namespace TALVERON
