// The strict query parser: decoding, duplicates, keys without a value and
// the malformed queries it refuses.

#include "QueryString.h"

#include <gtest/gtest.h>

using TALVERON::HighLevelCommunication::QueryString;

namespace {

TEST(QueryString, DecodesAndKeepsTheFirstOfDuplicates) {
    const struct {
        const char* query;
        const char* key;
        const char* value;
    } cases[] = {
        {"", "TOKN", ""},
        {"TOKN=123", "TOKN", "123"},
        {"REQID=4&TOKN=77", "REQID", "4"},
        {"TOKN=5&TOKN=6", "TOKN", "5"},
        {"TOKN=&TOKN=6", "TOKN", ""},
        {"TOKN", "TOKN", ""},
        {"TOKNX=1", "TOKN", ""},
        {"a=1&&b=2&", "b", "2"},
        {"k=a=b", "k", "a=b"},
        {"k=a+b%20c", "k", "a b c"},
        {"k=%2B%26%3d%25", "k", "+&=%"},
        {"%54OKN=9", "TOKN", "9"},
    };
    for (const auto& c : cases) {
        QueryString q;
        ASSERT_TRUE(q.parse(c.query)) << c.query;
        EXPECT_EQ(q.get(c.key), c.value) << c.query;
    }
}

TEST(QueryString, RefusesMalformedQueriesWhole) {
    for (const char* query : {"TOKN=1&k=%", "TOKN=1&k=%4", "TOKN=1&k=%4g", "TOKN=1&k=%g4", "TOKN=1&%zz=1",
                              "TOKN=1&=5", "TOKN=1&=", "TOKN=1&k=50%"}) {
        QueryString q;
        EXPECT_TRUE(q.parse("TOKN=7"));
        EXPECT_FALSE(q.parse(query)) << query;
        EXPECT_EQ(q.get("TOKN"), "") << query;
    }
}

}  // namespace
