// Reply-key templates split once into conversion and path format.
#include "TemplateCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using ZELMARK::Fieldlink::TemplateCache;

TEST(TemplateCache, SplitsWhatDoesNotDependOnTheRequest) {
    const struct {
        const char* group;
        bool split;
        const char* conv;  // null: records none
        const char* path;  // filled with 3, 2, 7
    } cases[] = {
        {"P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|", true, "%s", "$.DATA.G[3].M_[2].M[7].MV.MW.VAL"},
        {"P@$.DATA.G[%d].A@P|>%s<||>%2.3f<|", true, "%2.3f", "$.DATA.G[3].A"},
        {"P@$.DATA.G[%d].A|>=2B<|.B@P", true, "=2B", "$.DATA.G[3].A.B"},
        {"P@$.DATA.G[%d].Q@P", true, nullptr, "$.DATA.G[3].Q"},
        {"P@$.DATA.GCT@P|>%d<|", true, "%d", "$.DATA.GCT"},
        {"P@$.DATA.G[%d].A@P|>%s", true, nullptr, "$.DATA.G[3].A@P|>"},  // no end: the text stays
        // The request state or Boost.Format decides: not split.
        {"P@$.DATA.G[%d].BENL[|>%Ts<|]@P", false, nullptr, nullptr},
        {"P@$.DATA.G[%d].A%%@P|>%s<|", false, nullptr, nullptr},
        {"P@$.DATA.G[%02d].A@P|>%s<|", false, nullptr, nullptr},
        {"P@$.DATA.G[%d].A%@P|>%s<|", false, nullptr, nullptr},
        {"P@$.G[%d][%d][%d][%d]@P|>%s<|", false, nullptr, nullptr},
        {"P@@|>%s<|", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    TemplateCache cache;
    const unsigned index[3] = {3, 2, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const TemplateCache::Group& g = cache.get(c.group);
        ASSERT_EQ(g.bSplit, c.split);
        if (!c.split) continue;
        EXPECT_EQ(g.bHasSpec, c.conv != nullptr);
        if (c.conv) {
            EXPECT_EQ(g.strConv, c.conv);
        }
        std::string path = "left over";
        TemplateCache::vFill(g, index, path);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(&cache.get(c.group), &g) << "split once";
    }
}

TEST(TemplateCache, FillsLongPaths) {
    TemplateCache cache;
    const std::string key(600, 'K');
    const TemplateCache::Group& g = cache.get("P@$.A[%d]." + key + "[%d].B[%d]@P|>%s<|");
    ASSERT_TRUE(g.bSplit);
    const unsigned index[3] = {4294967295u, 0, 12};
    std::string path;
    TemplateCache::vFill(g, index, path);
    EXPECT_EQ(path, "$.A[4294967295]." + key + "[0].B[12]");
}

TEST(TemplateCache, StaysWithinItsBound) {
    TemplateCache cache;
    for (std::size_t k = 0; k < 3 * TemplateCache::kMaxTemplates; ++k) {
        const std::string group = "P@$.X" + std::to_string(k) + "[%d]@P|>%s<|";
        const TemplateCache::Group& g = cache.get(group);
        ASSERT_TRUE(g.bSplit);
        ASSERT_LE(cache.size(), TemplateCache::kMaxTemplates);
        std::string path;
        const unsigned index[1] = {static_cast<unsigned>(k)};
        TemplateCache::vFill(g, index, path);
        ASSERT_EQ(path, "$.X" + std::to_string(k) + "[" + std::to_string(k) + "]");
    }
}

// Two tables of reply-key templates; every lookup is counted.
int lookups = 0;
int table = 1;
const std::string& lookup(const std::string& key) {
    static const std::string none;
    static const std::map<std::pair<int, std::string>, std::string> tables = {
        {{1, "1"}, "P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|"},
        {{1, "B"}, "P@$.DATA.G[%d].BENL[|>%Ts<|]@P"},
        {{2, "1"}, "P@$.DATA.G[%d].M_[%d].VAL@P|>%d<|"},
    };
    ++lookups;
    const auto it = tables.find({table, key});
    return it == tables.end() ? none : it->second;
}

TEST(TemplateCache, KeysOfATableLookedUpOnce) {
    TemplateCache cache;
    const struct {
        int table;
        const char* key;
        const char* group;  // "": the table has none
        int lookups;        // so far
    } steps[] = {
        {1, "1", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|", 1},
        {1, "1", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|", 1},
        {1, "B", "P@$.DATA.G[%d].BENL[|>%Ts<|]@P", 2},
        {1, "Z", "", 3},
        {1, "Z", "", 3},
        {2, "1", "P@$.DATA.G[%d].M_[%d].VAL@P|>%d<|", 4},  // another table starts over
        {1, "1", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|", 5},
    };
    lookups = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.table) + " " + step.key);
        table = step.table;
        const TemplateCache::Keyed& k = cache.byKey(step.table, step.key, &lookup);
        EXPECT_EQ(k.strGroup, step.group);
        EXPECT_EQ(lookups, step.lookups);
        const TemplateCache::Group& g = cache.get(step.group);
        EXPECT_EQ(k.group.bSplit, g.bSplit);
        EXPECT_EQ(k.group.strPath, g.strPath);
        EXPECT_EQ(k.group.strConv, g.strConv);
    }
}

TEST(TemplateCache, KeysStayWithinTheirBound) {
    TemplateCache cache;
    table = 1;
    for (std::size_t k = 0; k < 3 * TemplateCache::kMaxTemplates; ++k) {
        EXPECT_TRUE(cache.byKey(1, "X" + std::to_string(k), &lookup).strGroup.empty());
        ASSERT_LE(cache.keys(), TemplateCache::kMaxTemplates);
    }
    EXPECT_FALSE(cache.byKey(1, "1", &lookup).strGroup.empty());
}

}  // namespace
