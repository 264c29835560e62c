#include "TypCheck.h"

#include <gtest/gtest.h>

namespace {

using ZELMARK::Fieldlink::TypCheck;

TEST(TypCheck, Patterns) {
    EXPECT_EQ(TypCheck::strTypTab[0], "(.*)");
    EXPECT_EQ(TypCheck::strTypTab[1], "(DORQA[ ]+7.[0-9]+)");
    EXPECT_EQ(TypCheck::strTypTab[2], "(RTA[ ]+7.[0-9]+)");
    EXPECT_EQ(TypCheck::strVersionExpr, "([0-9]\\.[0-9]+)");
}

TEST(TypCheck, KindAndMajorVersionOfVersionAnswers) {
    const struct {
        const char* answer;
        TypCheck::GTYPE type;
        const char* after;  // the text after the kind check
        unsigned version;   // of the text after the kind check
    } cases[] = {
        {"RTA 7.12", TypCheck::GTYPE_RTA, "RTA 7.12", 7},
        {"Vexora RTA 7.12 rev B", TypCheck::GTYPE_RTA, "RTA 7.12", 7},
        {"DORQA 7.04", TypCheck::GTYPE_AKKU, "DORQA 7.04", 7},
        {"DORQA 7.04 RTA 7.1", TypCheck::GTYPE_RTA, "RTA 7.1", 7},  // both: RTA wins
        {"RTA7.12", TypCheck::GTYPE_OTHER, "RTA7.12", 7},          // no blank after RTA
        {"V7.04", TypCheck::GTYPE_OTHER, "V7.04", 7},
        {"V12.3", TypCheck::GTYPE_OTHER, "V12.3", 2},  // one digit before the point
        {"no version", TypCheck::GTYPE_OTHER, "no version", 0},
        {"7-04", TypCheck::GTYPE_OTHER, "7-04", 0},
        {"", TypCheck::GTYPE_OTHER, "", 0},
        // What the patterns imply beyond that:
        {"RTA 7x12", TypCheck::GTYPE_RTA, "RTA 7x12", 0},      // any character stands for the point
        {"RTA 7.", TypCheck::GTYPE_OTHER, "RTA 7.", 0},        // digits after the point are required
        {"DORQA   7.5a", TypCheck::GTYPE_AKKU, "DORQA   7.5", 7},  // blanks kept, the rest cut
        {"RTA 8.01", TypCheck::GTYPE_OTHER, "RTA 8.01", 8},    // only version 7 of the kinds is recognised
        {"XRTA 7.12", TypCheck::GTYPE_RTA, "RTA 7.12", 7},     // found inside a word
        {"SN 1.5 V7.04", TypCheck::GTYPE_OTHER, "SN 1.5 V7.04", 1},  // the first number wins
    };
    for (const auto& c : cases) {
        TypCheck check;
        std::string text = c.answer;
        EXPECT_EQ(check.gtCheckGType(text), c.type) << c.answer;
        EXPECT_EQ(text, c.after) << c.answer;
        const std::string kept = text;
        EXPECT_EQ(check.u8GetGVer(text), c.version) << c.answer;
        EXPECT_EQ(text, kept) << "u8GetGVer leaves the text";
    }
}

}  // namespace
