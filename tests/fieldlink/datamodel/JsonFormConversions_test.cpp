#include "ExceptionLog.h"
#include "JsonForm.h"
#include "Logger.h"
#include "TempDir.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <string>

using ZELMARK::Fieldlink::JsonForm;

namespace {

struct NumCase {
    std::string in;
    unsigned digits;
    unsigned decimals;
    bool ok;
    std::string out;
};

TEST(JsonFormConversions, StrNumToVex) {
    const NumCase cases[] = {
        {"12.5", 5, 2, true, "01250"},
        {"-3.14159", 6, 3, true, "-003141"},
        {"123.4", 3, 1, false, "1234"},   // does not fit; left as the steps before the check made it
        {"+7", 3, 0, true, "007"},
        {"7,25", 3, 1, true, "072"},      // decimals cut, not rounded
        {"  42\r", 2, 0, true, "42"},
        {"42 \r", 2, 0, false, "42 "},    // the blank before the carriage return stays
        {"99", 2, 0, true, "99"},
        {"-5", 3, 0, true, "-005"},
        {"-.5", 3, 2, true, "-050"},
        {"1.2", 4, 0, true, "0001"},
    };
    for (const NumCase& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(JsonForm::bStrNumToVex(text, c.digits, c.decimals), c.ok) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(JsonFormConversions, StrNumToVexRefusesEmptyTextWithOutOfRange) {
    for (const std::string in : {"", "   ", "\r", " \r", "  \r\r"}) {
        std::string text = in;
        EXPECT_THROW(JsonForm::bStrNumToVex(text, 3, 0), std::out_of_range) << '"' << in << '"';
    }
}

TEST(JsonFormConversions, StrNumFormat) {
    struct Case {
        std::string in;
        unsigned decimals;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"12", 2, true, "12.00"},   {"1.5", 3, true, "1.500"}, {"1.2345", 2, true, "1.2345"},
        {"-", 2, false, "-"},       {"12.", 2, true, "12.00"}, {"7", 0, true, "7"},
        {"-1", 1, true, "-1.0"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(JsonForm::bStrNumFormat(text, c.decimals), c.ok) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(JsonFormConversions, StrNumFormatFixedPoint) {
    struct Case {
        std::string in;
        unsigned decimals;
        bool fixedPoint;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"12345", 2, true, true, "123.45"},
        {"12345", 0, true, true, "12345."},
        {"12345", 2, false, true, "12345.00"},
        {"1,5", 2, true, true, "1.50"},   // has a separator: decimals are filled instead
        {",5", 1, true, true, "0.5"},
        {"-123", 2, true, true, "-1.23"},
        // Texts too short for the point get leading zeros.
        {"5", 2, true, true, "0.05"},
        {"12", 2, true, true, "0.12"},
        {"-5", 2, true, true, "-0.05"},
        {"", 2, true, false, ""},
        {"-", 1, true, false, "-"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(JsonForm::bStrNumFormat(text, c.decimals, c.fixedPoint), c.ok) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(JsonFormConversions, ComToPoint) {
    struct Case {
        std::string in;
        bool leadingZero;
        std::string out;
    };
    const Case cases[] = {
        {"1,2,3", false, "1.2,3"}, {",5", true, "0.5"}, {",5", false, ".5"}, {".5", true, "0.5"},
        {".5", false, ".5"},       {"1.5", true, "1.5"}, {"", true, ""},     {"-,5", true, "-.5"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        JsonForm::vComToPoint(text, c.leadingZero);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(JsonFormConversions, AsString) {
    struct Case {
        std::string value;
        std::string format;
        std::string out;
    };
    const Case cases[] = {
        {"1.5", "%2.3f", "01.500"}, {"12.7", "%3.0f", "012"},  {"-1.5", "%4.1f", "-0001.5"},
        {"1,25", "%2.1f", "01.2"},  {"1,5", "%f", "1.5"},      {"1,5", "", "1.5"},
        {"1,5", "%2", "1.5"},       {" 05.0", "3.1f", "005.0"}, {"7", "%1.2", "7.00"},
    };
    for (const Case& c : cases) {
        std::string value = c.value;
        JsonForm::fAsString(value, c.format);
        EXPECT_EQ(value, c.out) << c.value << " " << c.format;
    }
}

TEST(JsonFormConversions, AsStringFailsAndLeavesTheValue) {
    struct Case {
        std::string value;
        std::string format;
        bool badCast;  // else out_of_range
    };
    const Case cases[] = {
        {"123.4", "%2.1f", false},  // does not fit
        {"-100", "%2.0f", false},
        {"", "%2.1f", false},
        {"1,5", "%x.1f", true},
        {"1,5", "%2.f", true},
        {"1,5", ".3f", true},  // no width before the point
        {"1,5", "%2.-1f", true},
    };
    for (const Case& c : cases) {
        std::string value = c.value;
        if (c.badCast) {
            EXPECT_THROW(JsonForm::fAsString(value, c.format), boost::bad_lexical_cast) << c.format;
        } else {
            EXPECT_THROW(JsonForm::fAsString(value, c.format), std::out_of_range) << c.value;
        }
        EXPECT_EQ(value, c.value);
    }
}

TEST(JsonFormConversions, Round) {
    struct Case {
        std::string value;
        std::string format;
        double out;
    };
    const Case cases[] = {
        {"1.25", "%1.1f", 1.3},     {"-1.25", "%1.1f", -1.3},  // half away from zero
        {"2.5", "%1f", 3.0},        {"-2.5", "%3f", -3.0},     // no "." in the format: 0 decimals
        {"12.25", "%f", 12.25},   {"2.5", "", 2.5},          // decimals from the value
        {"-1.55", "", -1.55},       {"1.5abc", "%1.0f", 2.0},  // leading number only
        {"1234.5", "%1.-2f", 1200.0},
        {"abc", "%1.1f", DBL_MAX},  {"1.5", "%1.xf", DBL_MAX}, {"", "", DBL_MAX}, {"nan", "", DBL_MAX},
        {"1.5", "%1.400f", 1.5},  // 10^400 is beyond double: the value is returned as it is
    };
    for (const Case& c : cases) {
        std::string value = c.value;
        EXPECT_DOUBLE_EQ(JsonForm::fRound(value, c.format), c.out) << c.value << " " << c.format;
    }
}

TEST(JsonFormConversions, RoundRaisesForNumbersBeyondDouble) {
    std::string value = "1e999";
    EXPECT_THROW(JsonForm::fRound(value, "%1.1f"), TALVERON::ExceptionLog);
    try {
        JsonForm::fRound(value, "");
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JsonForm::fRound() failed");
    }
}

TEST(JsonFormConversions, CharacterEdits) {
    std::string t = "000120";
    JsonForm::vClearPreChar(t, '0');
    EXPECT_EQ(t, "120");
    t = "0000";
    JsonForm::vClearPreChar(t, '0');
    EXPECT_EQ(t, "");
    t = "a00";
    JsonForm::vClearPreChar(t, '0');
    EXPECT_EQ(t, "a00");

    t = "1.234.5";
    JsonForm::vDelChar(t, '.');
    EXPECT_EQ(t, "12345");

    t = "a.b.c";
    JsonForm::vReplaceChar(t, '.', ',');
    EXPECT_EQ(t, "a,b,c");
    t = "a.b";
    JsonForm::vReplaceChar(t, '.', '.');  // equal characters: ends, changes nothing
    EXPECT_EQ(t, "a.b");
}

TEST(JsonFormConversions, CommentFunctionToIdx) {
    const std::pair<std::string, int> cases[] = {{"*J", 1}, {"#J", 2}, {"#N", 3}, {"*P", 4}, {"*T", 5},
                                                 {"*R", 6}, {"*X", 0}, {"*T ", 0}, {"", 0}};
    for (const auto& c : cases) {
        std::string key = c.first;
        EXPECT_EQ(JsonForm::u8CommentFunctionToIdx(key), c.second) << c.first;
        EXPECT_EQ(key, "2$*#");
    }
}

TEST(JsonFormConversions, IdxToCommentFunction) {
    struct Case {
        int index;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {4, "#Jabc!", "*Pabc"}, {0, "*Rabc", "abc"}, {1, "abc", "*Jabc"}, {7, "abc!", "abc"},
        {3, "!", "#N"},         {6, "*", "*R*"},     {2, "ab!!", "#Jab!"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        JsonForm::vIdxToCommentFunction(static_cast<std::uint8_t>(c.index), text);
        EXPECT_EQ(text, c.out) << c.index << " " << c.in;
    }
}

TEST(JsonFormConversions, DegreeSignRoundTrip) {
    const std::string utf8 = "20 \xC2\xB0" "C";
    std::string text = utf8;
    JsonForm::vReplaceNonVexoraChars(text);
    EXPECT_EQ(text, "20 \xF8" "C");
    JsonForm::vReplaceVexoraChars(text);
    EXPECT_EQ(text, utf8);
}

TEST(JsonFormConversions, CharacterSets) {
    struct Case {
        void (*fn)(std::string&);
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {JsonForm::vToUtf8, "a\xE4" "b", "a\xC3\xA4" "b"},
        {JsonForm::vToUtf8, "\xF8", "\xC3\xB8"},
        {JsonForm::vToUtf8, "\x7F\x80\xFF", "\x7F\xC2\x80\xC3\xBF"},
        {JsonForm::vReplaceVexoraChars, "\xE4\xF8", "\xC3\xA4\xC2\xB0"},
        {JsonForm::vReplaceNonVexoraChars, "\xC3\xA4\xC2\xB0\xC2", "\xC3\xA4\xF8\xC2"},
        {JsonForm::vToAnsi, "\xC3\xA4" "x", "\xE4" "x"},
        {JsonForm::vToAnsi, "\xC2\xB0", "\xB0"},
        // Malformed UTF-8 comes out bounded and byte by byte as the rule says.
        {JsonForm::vToAnsi, "\xE2\x82\xAC", "\x82\xAC"},  // three-byte sequence: not treated specially
        {JsonForm::vToAnsi, "\xC3" "A", "\xC1"},          // lead byte with a non-continuation byte
        {JsonForm::vToAnsi, "\x80x", "\x80x"},            // stray continuation byte is copied
        {JsonForm::vToAnsi, "a\xC3", "a"},                // lead byte at the end is dropped
        {JsonForm::vToAnsi, "\xFF", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        c.fn(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(JsonFormConversions, EveryLatin1ByteSurvivesUtf8AndBack) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string text = all;
    JsonForm::vToUtf8(text);
    JsonForm::vToAnsi(text);
    EXPECT_EQ(text, all);
}

TEST(JsonFormConversions, TimeDateToVex) {
    struct Case {
        std::string in;
        char separator;
        std::string out;
    };
    const Case cases[] = {
        {"24.12.2016", '.', "241216"}, {"1.2.16", '.', "1216"},     {"24.12.16", '.', "241216"},
        {"12:30:45.250", ':', "123045"}, {"12:30", ':', "1230"},    {"123045", ':', "123045"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_TRUE(JsonForm::bStrTimeDateToVex(text, c.separator));
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(JsonFormConversions, PathSegments) {
    std::string path = "DATA.G.ADR";
    JsonForm::vDelPathSeg(path);
    EXPECT_EQ(path, "G.ADR");
    path = "ADR";
    JsonForm::vDelPathSeg(path);
    EXPECT_EQ(path, "");

    std::string segment;
    path = "DATA.G.ADR";
    JsonForm::vGetCutPathSeg(path, segment);
    EXPECT_EQ(segment, "DATA");
    EXPECT_EQ(path, "G.ADR");
    path = "ADR";
    JsonForm::vGetCutPathSeg(path, segment);
    EXPECT_EQ(segment, "ADR");
    EXPECT_EQ(path, "");
}

TEST(JsonFormConversions, LogLineCarriesTheClassPrefix) {
    vextest::TempDir dir;
    Json::Value cfg;
    cfg["LOGPATH"] = dir.path();
    cfg["LOGNAME"] = "conv";
    cfg["LOGEXT"] = "log";
    cfg["LOGLEVEL"] = 1;
    TALVERON::Logger::Instance().configure(cfg);
    JsonForm::vFLog("seen", 2);
    JsonForm::vFLog("hidden", 0);
    TALVERON::Logger::Instance().ForceFlushLog();
    const std::string log = vextest::readFile(dir.file("conv.log"));
    TALVERON::Logger::Instance().reset();
    EXPECT_NE(log.find("JsonForm: seen"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
}

}  // namespace
