#include "TemplateCache.h"

#include <cstring>

namespace ZELMARK {
namespace Fieldlink {

namespace {

unsigned digitCount(unsigned value) {
    unsigned n = 1;
    for (; value >= 10; value /= 10) ++n;
    return n;
}

// Writes `value` in decimal at `to`; returns the end.
char* decimal(char* to, unsigned value) {
    char* const end = to + digitCount(value);
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

}  // namespace

std::size_t TemplateCache::size() const { return mapGroups.size(); }

std::size_t TemplateCache::keys() const { return mapKeys.size(); }

const TemplateCache::Group& TemplateCache::get(const std::string& group) {
    const auto found = mapGroups.find(group);
    if (found != mapGroups.end()) return found->second;
    if (mapGroups.size() >= kMaxTemplates) mapGroups.clear();
    return mapGroups.emplace(group, split(group)).first->second;
}

const TemplateCache::Keyed& TemplateCache::byKey(int table, const std::string& key, Lookup lookup) {
    if (table != iKeyTable) {
        mapKeys.clear();
        iKeyTable = table;
    }
    const auto found = mapKeys.find(key);
    if (found != mapKeys.end()) return found->second;
    if (mapKeys.size() >= kMaxTemplates) mapKeys.clear();
    const std::string& group = lookup(key);
    return mapKeys.emplace(key, Keyed{group, split(group)}).first->second;
}

// What the interpreter makes of the group, worked out once: each span from
// "|>" to the next "<|" records its inside as the conversion and leaves
// nothing, unless it stands for the list index ("%T..."), which changes per
// request; the rest, without its first and last two characters, is the
// path format. Only formats whose every '%' begins a plain "%d", at most
// three, are split.
TemplateCache::Group TemplateCache::split(const std::string& group) {
    Group g;
    std::string rest;
    std::size_t from = 0;
    for (std::size_t a = group.find("|>"); a != std::string::npos; a = group.find("|>", from)) {
        const std::size_t b = group.find("<|", a + 2);
        if (b == std::string::npos) break;
        const std::string conv = group.substr(a + 2, b - a - 2);
        if (conv.size() > 1 && conv[1] == 'T') return Group();
        rest.append(group, from, a - from);
        g.bHasSpec = true;
        g.strConv = conv;
        from = b + 2;
    }
    rest.append(group, from, std::string::npos);
    if (rest.size() < 4 || rest.size() > UINT16_MAX) return Group();
    g.strPath = rest.substr(2, rest.size() - 4);
    for (std::size_t pct = g.strPath.find('%'); pct != std::string::npos; pct = g.strPath.find('%', pct + 2)) {
        if (pct + 1 >= g.strPath.size() || g.strPath[pct + 1] != 'd' || g.u8Indices == 3) return Group();
        g.uAt[g.u8Indices++] = static_cast<std::uint16_t>(pct);
    }
    g.bSplit = true;
    return g;
}

void TemplateCache::vFill(const Group& group, const unsigned* index, std::string& out) {
    const std::string& path = group.strPath;
    char text[512];
    if (path.size() + 10u * group.u8Indices > sizeof text) {
        out.clear();
        std::size_t from = 0;
        for (std::uint8_t k = 0; k < group.u8Indices; ++k) {
            out.append(path, from, group.uAt[k] - from);
            char digits[10];
            out.append(digits, decimal(digits, index[k]));
            from = group.uAt[k] + 2u;
        }
        out.append(path, from, std::string::npos);
        return;
    }
    char* to = text;
    std::size_t from = 0;
    for (std::uint8_t k = 0; k < group.u8Indices; ++k) {
        std::memcpy(to, path.data() + from, group.uAt[k] - from);
        to = decimal(to + (group.uAt[k] - from), index[k]);
        from = group.uAt[k] + 2u;
    }
    std::memcpy(to, path.data() + from, path.size() - from);
    out.assign(text, static_cast<std::size_t>(to - text) + (path.size() - from));
}

}  // namespace Fieldlink
}  // namespace ZELMARK
