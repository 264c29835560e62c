#include "JsonForm.h"
#include "JsonText.h"
#include "Logger.h"
#include "SensorMenu.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using ZELMARK::Fieldlink::JsonForm;
using ZELMARK::Fieldlink::SensorMenu;

namespace {

const std::uint8_t* bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.c_str()); }

std::uint16_t code(const char* two) { return SensorMenu::uwSensorConfigStrToCode(two); }

// Steps of a scenario: "L:<reply>" a menu line, "P:<reply>" the parameter
// line, "B" run the machine through the build pass, "V<n>" the value pass of line n.
void run(SensorMenu& menu, const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
        if (step.compare(0, 2, "L:") == 0) {
            menu.vSensorDecodeSkStr(bytes(step.substr(2)));
        } else if (step.compare(0, 2, "P:") == 0) {
            menu.vSensorDecodeParameter(bytes(step.substr(2)));
        } else if (step == "B") {
            for (int i = 0; i < 4 && menu.ubSensorGetStatus() != 4 && menu.ubSensorGetStatus() != 253; ++i) {
                menu.ubSensorMenue(0);
            }
        } else if (step[0] == 'V') {
            menu.vSensorConfigInterpret(2, static_cast<std::uint8_t>(std::stoi(step.substr(1))));
        }
    }
}

class SensorMenuTest : public ::testing::Test {
protected:
    void SetUp() override { menu.vSensorStartMenue(2); }
    const SensorMenu::SensorKonfig& line(std::uint8_t i) const { return *menu.pstSensorGetSensorkonfig(i); }
    const SensorMenu::LineParameter& element(int k) const { return menu.pstSensorGetLineParameter()[k]; }

    SensorMenu menu;
};

TEST_F(SensorMenuTest, NewObjectIsEmpty) {
    SensorMenu fresh;
    EXPECT_EQ(fresh.ubSensorGetStatus(), 0);
    EXPECT_EQ(fresh.ubSensorGetLineIdxMax(), 0);
    EXPECT_STREQ(fresh.pstSensorGetSensorkonfig(17)->strText, "");
    EXPECT_EQ(fresh.pstSensorGetSensorkonfig(18), nullptr);
    EXPECT_EQ(fresh.pstSensorGetLineParameter()[3].ubSize, 1);
}

TEST_F(SensorMenuTest, MenuLinesAreStoredWithConnectorAndMValue) {
    run(menu, {"L:i05 Temperatur", "L:M3", "L:i06 Grenze", "L:i07", "L:Xjunk", "L:"});
    EXPECT_STREQ(line(5).strText, "Temperatur");
    EXPECT_STREQ(line(6).strText, "Grenze");
    EXPECT_STREQ(line(7).strText, "");
    EXPECT_EQ(menu.ubSensorGetLineIdxMax(), 7);
    EXPECT_EQ(line(5).ubMValue, 0);
    EXPECT_EQ(line(6).ubMValue, 3);
    EXPECT_EQ(line(17).ubMValue, 3);
    EXPECT_EQ(line(5).uwConnector, 2);
    EXPECT_EQ(line(4).uwConnector, 0);
    EXPECT_EQ(menu.ubSensorGetStatus(), 0);
}

TEST_F(SensorMenuTest, OverlongMenuLineIsStoredCutAndSetsTheError) {
    run(menu, {"L:i04 " + std::string(750, 'x')});
    EXPECT_EQ(std::strlen(line(4).strText), 700u);
    EXPECT_EQ(menu.ubSensorGetStatus(), 253);
    run(menu, {"L:i05 later"});  // ignored while in error
    EXPECT_STREQ(line(5).strText, "");
}

TEST_F(SensorMenuTest, ParameterLine) {
    run(menu, {"P:a=12.5;b=!7;AB=xyz|5;CD=!-0,25", "L:i00 ?a", "L:i01 ?AB", "L:i02 ?CD", "L:i03 ?z"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 1);
    EXPECT_EQ(menu.ubGetSensorParameterIndex('b'), 1);
    EXPECT_EQ(menu.ubGetSensorParameterIndex(code("CD")), 3);
    EXPECT_EQ(menu.ubGetSensorParameterIndex('z'), 17);
    run(menu, {"B"});  // the lines learn their parameter codes

    const SensorMenu::FuehlerParameter& a = *menu.pstSensorGetFuehlerParameter(0);
    EXPECT_EQ(a.uwCode, 'a');
    EXPECT_STREQ(a.strText, "12.5");
    EXPECT_EQ(a.sdwValue, 125);
    EXPECT_EQ(a.ubPoint, 1);
    const SensorMenu::FuehlerParameter& ab = *menu.pstSensorGetFuehlerParameter(1);
    EXPECT_EQ(ab.uwCode, code("AB"));
    EXPECT_STREQ(ab.strText, "xyz");
    EXPECT_EQ(ab.ubExtra, 5);
    // The value is read with a point; the stored text stays as the instrument sent it.
    const SensorMenu::FuehlerParameter& cd = *menu.pstSensorGetFuehlerParameter(2);
    EXPECT_STREQ(cd.strText, "-0,25");
    EXPECT_EQ(cd.sdwValue, -25);
    EXPECT_EQ(cd.ubPoint, 2);
    // No record with the code, or no such line: record 17.
    EXPECT_EQ(menu.pstSensorGetFuehlerParameter(3), menu.pstSensorGetFuehlerParameter(18));
    EXPECT_EQ(menu.pstSensorGetFuehlerParameter(3)->uwCode, 0);
}

TEST_F(SensorMenuTest, ParameterLineChangesTheStatusOnlyWhenAValueChangedOrIsMarked) {
    run(menu, {"P:a=12.5;b=7;c=0,5"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 1);
    menu.ubSensorMenue(0);  // 1 -> 2
    run(menu, {"P:a=12.5;b=7;c=0,5"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 2) << "unchanged values (decimal comma included)";
    run(menu, {"P:a=12.5;b=!7;c=0,5"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 1) << "a marked value";
    menu.ubSensorMenue(0);
    run(menu, {"P:a=12.6;b=7;c=0,5"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 1) << "a changed value";
}

// A value text of 90 or more is an error only when no record changed; a
// changed record starts a new build pass.
TEST_F(SensorMenuTest, AChangedRecordWinsOverAValueTooLong) {
    const std::string x90(90, 'x');
    struct Case {
        const char* what;
        std::string before, line;
    };
    const std::vector<Case> cases = {
        {"a new value of 90", "P:a=1;b=0", "P:a=1;b=" + x90},
        {"a new value beyond 90", "P:a=1;b=0", "P:a=1;b=" + x90 + "yz"},
        {"a value of 90 beside a changed one", "P:a=1;b=" + x90, "P:a=2;b=" + x90},
        {"a marked value of 90", "P:a=1;b=" + x90, "P:a=1;b=!" + x90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SensorMenu m;
        m.vSensorStartMenue(0);
        run(m, {c.before});
        m.ubSensorMenue(0);
        ASSERT_EQ(m.ubSensorGetStatus(), 2);
        run(m, {c.line});
        EXPECT_EQ(m.ubSensorGetStatus(), 1);
        EXPECT_EQ(m.ubGetSensorParameterIndex('b'), 1);
    }
}

TEST_F(SensorMenuTest, ParameterLineBeyondTheRecordTableEndsThere) {
    std::string many;
    for (char c = 'a'; c <= 't'; ++c) many += std::string(many.empty() ? "" : ";") + c + "=1";
    run(menu, {"P:" + many});
    EXPECT_EQ(menu.ubSensorGetStatus(), 1);
    EXPECT_EQ(menu.ubGetSensorParameterIndex('q'), 16);
    EXPECT_EQ(menu.ubGetSensorParameterIndex('s'), 17);  // the 19th token is not stored
}

TEST_F(SensorMenuTest, StateSequence) {
    run(menu, {"L:i00 _0;!$A", "L:i01 _0;!$B", "L:i02 _0;!$C"});
    std::vector<int> states;
    for (int i = 0; i < 4; ++i) states.push_back(menu.ubSensorMenue(0));
    for (std::uint8_t l = 0; l <= 2; ++l) states.push_back(menu.ubSensorMenue(l));
    states.push_back(menu.ubSensorMenue(0));
    EXPECT_EQ(states, (std::vector<int>{3, 1, 2, 4, 4, 4, 5, 5}));
    EXPECT_STREQ(element(0).strText, "A");

    run(menu, {"P:a=1"});  // a changed parameter line leads to a new build pass
    EXPECT_EQ(menu.ubSensorMenue(0), 2);
    EXPECT_EQ(menu.ubSensorMenue(0), 4);

    run(menu, {"L:i18 x"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 253);
    EXPECT_EQ(menu.ubSensorMenue(0), 0);
    EXPECT_EQ(menu.ubSensorMenue(0), 3);
}

struct KindCase {
    const char* name;
    std::string text;
    std::string parameters;
    char kind;
    std::string shown;
    int length;
};

TEST_F(SensorMenuTest, BuildAndValuePassPerKind) {
    const KindCase cases[] = {
        {"T", "?a=T|AUS|EIN\\x", "a=1", 'T', "EIN", 9},
        {"C", "?c=C|1.0|<0|>9", "c=3", 'C', "3", 6},
        {"Z", "?z=Z|4.1|<-100|>500", "z=12.5", 'Z', " 012.5", 15},
        {"Z scaled to the line's decimals", "?z=Z|4.1|<-100|>500", "z=5", 'Z', " 05.0", 15},
        {"N with more decimals than the line", "?n=N|4.1|<-999|>999", "n=-3.25", 'N', "-03.2", 15},
        {"N not fitting its width", "?n=N|2.0|<0|>0", "n=1234", 'N', " 1234", 9},
        {"A", "?t=A|8", "t=Hello", 'A', "Hello", 24},
        {"Y style 1, value 1", "?y=Y|1", "y=1", 'Y', "YES", 9},
        {"Y style 2, value 0", "?y=Y|2", "y=0", 'Y', "OFF", 9},
        {"Y style 0, value 2", "?y=Y|0", "y=2", 'Y', "-", 3},
        {"unknown kind", "?a=Q|1", "a=1", 'Q', "", 0},
    };
    for (const KindCase& c : cases) {
        SensorMenu m;
        m.vSensorStartMenue(1);
        run(m, {"L:i00 _4;?" + c.text.substr(1), "P:" + c.parameters, "B", "V0"});
        const SensorMenu::SensorKonfig& l = *m.pstSensorGetSensorkonfig(0);
        const SensorMenu::LineParameter& e = m.pstSensorGetLineParameter()[0];
        EXPECT_EQ(m.ubSensorGetStatus(), 4) << c.name;
        EXPECT_EQ(l.chKind, c.kind) << c.name;
        EXPECT_EQ(l.ubValuePos, 0) << c.name;
        EXPECT_EQ(l.uwParameterCode, static_cast<std::uint16_t>(c.parameters[0])) << c.name;
        EXPECT_STREQ(e.strText, c.shown.c_str()) << c.name;
        EXPECT_EQ(e.uwLen, c.length) << c.name;
        EXPECT_EQ(e.uwPos, 12) << c.name;
    }
}

TEST_F(SensorMenuTest, NumberLineDetails) {
    run(menu, {"L:i00 ?z=Z|4.1|<-100|>500", "L:i01 ?c=C|1.0|<0|>9", "L:i02 x", "P:z=5;c=3", "B"});
    EXPECT_EQ(line(0).ubWidth, 4);
    EXPECT_EQ(line(0).ubDecimals, 1);
    EXPECT_EQ(line(0).sdwMin, -100);
    EXPECT_EQ(line(0).sdwMax, 500);
    EXPECT_EQ(menu.pstSensorGetValueRecord(0)->sdwScaled, 50);
    // A "C" line selects the channel of the lines from it on.
    EXPECT_EQ(line(0).ubMValue, 0);
    EXPECT_EQ(line(1).ubMValue, 3);
    EXPECT_EQ(line(17).ubMValue, 3);
    EXPECT_EQ(line(17).uwConnector, 2);
}

TEST_F(SensorMenuTest, ValueReferenceFollowsTheLine) {
    run(menu, {"L:i00 ?t=A|8", "L:i01 ?y=Y|1", "P:y=1;t=Hello", "B"});
    EXPECT_STREQ(menu.pstSensorGetValueRecord(0)->strText, "Hello");
    EXPECT_EQ(menu.pstSensorGetValueRecord(1)->sdwValue, 1);
    run(menu, {"P:y=0;t=World"});
    EXPECT_STREQ(menu.pstSensorGetValueRecord(0)->strText, "World");
    EXPECT_EQ(menu.pstSensorGetValueRecord(1)->sdwValue, 0);
}

TEST_F(SensorMenuTest, ChoiceTable) {
    run(menu, {"L:i00 ?a=T|AUS|EIN", "P:a=0", "B"});
    std::string tab;
    menu.vGetInpTab(0, tab);
    EXPECT_EQ(tab, R"("AUS","EIN")");
    EXPECT_EQ(line(0).ubLastChoice, 1);
    EXPECT_EQ(line(0).ubChoiceWidth, 4);
    std::string none;
    menu.vGetInpTab(18, none);
    EXPECT_EQ(none, "");
}

TEST_F(SensorMenuTest, ChoiceTableIsJsonWhateverTheInstrumentSends) {
    run(menu, {"L:i00 ?a=T|A\"B|x\ty|\xF8" "C|\"],\"X\":[\"", "P:a=0", "B"});
    std::string tab;
    menu.vGetInpTab(0, tab);
    JsonForm::vReplaceVexoraChars(tab);
    Json::Value list;
    ASSERT_TRUE(TALVERON::JSON::parse("[" + tab + "]", list)) << tab;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].asString(), "A\"B");
    EXPECT_EQ(list[1].asString(), "x\ty");
    EXPECT_EQ(list[2].asString(), "\xC2\xB0" "C");
    EXPECT_EQ(list[3].asString(), "\"],\"X\":[\"");
}

TEST_F(SensorMenuTest, ChoiceTableEndsAtTwentyOneAndMarksTheLastChoice) {
    std::string text = "?a=T";
    for (int i = 0; i < 25; ++i) text += "|c" + std::to_string(i);
    run(menu, {"L:i00 " + text, "L:i01 ?b=T|eins|zweit!xyz", "P:a=20;b=1", "B"});
    EXPECT_EQ(line(0).ubLastChoice, 20);
    EXPECT_EQ(line(0).strChoice[20], "c20");
    std::string tab;
    menu.vGetInpTab(0, tab);
    EXPECT_EQ(std::count(tab.begin(), tab.end(), ','), 20);
    // A last choice with "!" as its sixth character has characters 6 to 15 blanked.
    EXPECT_EQ(line(1).strChoice[1], "zweit" + std::string(10, ' '));
    EXPECT_EQ(line(1).ubChoiceWidth, 10);
}

TEST_F(SensorMenuTest, ChoiceOutsideTheTableShowsNothing) {
    for (const char* value : {"a=-1", "a=2", "a=99999"}) {
        SensorMenu m;
        m.vSensorStartMenue(0);
        run(m, {"L:i00 ?a=T|AUS|EIN", std::string("P:") + value, "B", "V0"});
        EXPECT_EQ(m.ubSensorGetStatus(), 4) << value;
        EXPECT_STREQ(m.pstSensorGetLineParameter()[0].strText, "") << value;
        EXPECT_EQ(m.pstSensorGetLineParameter()[0].uwLen, 0) << value;
    }
}

TEST_F(SensorMenuTest, ElementTokens) {
    run(menu, {"L:i00 _>12;!3$Big;_^5;!@DI;!KO;?DI", "B", "V0"});
    EXPECT_EQ(element(0).ubAlign, 2);
    EXPECT_EQ(element(0).uwPos, 36);
    EXPECT_EQ(element(0).ubSize, '3');
    EXPECT_STREQ(element(0).strText, "Big");
    EXPECT_EQ(element(1).ubAlign, 1);
    EXPECT_EQ(element(1).uwPos, 15);
    EXPECT_EQ(element(1).uwCode, code("DI"));
    EXPECT_EQ(element(1).ubFlags, 1);
    EXPECT_EQ(element(1).ubSize, 1);
    EXPECT_EQ(element(2).uwCode, code("KO"));
    EXPECT_EQ(element(2).ubFlags, 0);
    EXPECT_EQ(element(3).uwCode, code("DI"));
    EXPECT_EQ(element(3).ubFlags, 2);
    EXPECT_EQ(line(0).ubValuePos, 3);
    EXPECT_EQ(line(0).uwParameterCode, code("DI"));
    EXPECT_EQ(line(0).bCodeFlag, 1);
    EXPECT_EQ(line(0).bPlainCodeFlag, 1);
}

TEST_F(SensorMenuTest, BuildPassClearsTheCodeFlag) {
    run(menu, {"L:i00 !@DI", "B", "V0"});
    EXPECT_EQ(line(0).bCodeFlag, 1);
    menu.vSensorConfigInterpret(1, 0);
    EXPECT_EQ(line(0).bCodeFlag, 0);
    EXPECT_EQ(element(0).uwCode, 0) << "the build pass does not read \"!\" tokens";
}

TEST_F(SensorMenuTest, TextCodesContinueIntoTheFollowingLines) {
    run(menu, {"L:i00 Head", "L:i01 _2;#K0 Title;#K1 One;_9;#K2 Two", "B"});
    EXPECT_EQ(menu.ubSensorGetLineIdxMax(), 4);
    EXPECT_STREQ(line(2).strText, "#K1 One");
    EXPECT_STREQ(line(4).strText, "#K2 Two");
    EXPECT_EQ(line(2).uwParameterCode, code("K1"));

    run(menu, {"V1"});
    EXPECT_STREQ(element(0).strText, "Title");
    EXPECT_EQ(element(0).uwPos, 6);
    EXPECT_EQ(element(0).uwCode, code("K0"));
    EXPECT_STREQ(element(1).strText, "") << "the text code ends the line";
    run(menu, {"V2"});
    EXPECT_STREQ(element(0).strText, "One");

    // A new build pass finds the same lines and counts them once.
    run(menu, {"P:a=1", "B"});
    EXPECT_EQ(menu.ubSensorGetStatus(), 4);
    EXPECT_EQ(menu.ubSensorGetLineIdxMax(), 4);
    std::vector<int> states;
    for (std::uint8_t l = 0; l <= 4; ++l) states.push_back(menu.ubSensorMenue(l));
    EXPECT_EQ(states, (std::vector<int>{4, 4, 4, 4, 5}));
}

TEST_F(SensorMenuTest, ErrorsEndInStatus253) {
    const std::string x90(90, 'x');
    const std::vector<std::vector<std::string>> cases = {
        {"L:i18 x"},                                       // line number above 17
        {"L:i"},                                           // short line replies
        {"L:i0"},
        {"L:iab text"},
        {"L:M256"},                                        // M value beyond a byte
        {"L:M99999999999"},
        {"P:"},                                            // empty parameter line
        {"P:a=" + std::string(700, '1')},                  // parameter line of 700 or more
        {"P:a=" + x90, "P:a=" + x90},                      // value text of 90, no record changed
        {"P:a=1;b=" + x90, "P:a=1;b=" + x90},
        {"P:a=99999999999"},                               // beyond 32 bits
        {"P:a=-2147483649"},
        {"P:AB=1|300"},                                    // extra number beyond a byte
        {"L:i00 1;2;3;4;5", "B"},                          // five elements
        {"L:i00 1;2;3;4;_5", "B"},
        {"L:i00 _99999", "B"},                             // column beyond 16 bits
        {"L:i00 #K0 " + x90, "B"},                         // text of a text code
        {"L:i16 #K0 a;#K1 b;#K2 c", "B"},                  // continuation beyond line 17
        {"L:i00 !$" + x90, "B", "V0"},                     // element text in the value pass
        {"L:i00 ?a=T|" + x90, "P:a=0", "B", "V0"},          // chosen text
        {"L:i00 ?a=Z|x.1|<0|>9", "P:a=1", "B"},             // width not a digit
        {"L:i00 ?a=Z|4", "P:a=1", "B"},
        {"L:i00 ?a=N|4.1|<99999999999|>0", "P:a=1", "B"},   // limit beyond 32 bits
        {"L:i00 ?a=Z|4.1|<0|>9", "P:a=2147483647", "B"},    // scaled beyond 32 bits
        {"L:i00 ?a=A|x", "P:a=1", "B"},                     // text width not a digit
        {"L:i00 ?a=Y|7", "P:a=1", "B"},                     // unknown yes/no style
        {"L:i00 ?a=Y", "P:a=1", "B"},
    };
    for (const auto& steps : cases) {
        SensorMenu m;
        m.vSensorStartMenue(0);
        run(m, steps);
        EXPECT_EQ(m.ubSensorGetStatus(), 253) << steps[0].substr(0, 40);
        EXPECT_EQ(m.ubSensorMenue(0), 0) << steps[0].substr(0, 40);
    }
}

TEST(SensorMenuCopy, CopyOutlivesItsOriginal) {
    auto original = std::make_unique<SensorMenu>();
    original->vSensorStartMenue(3);
    run(*original, {"L:i00 ?t=A|8", "L:i01 ?a=T|AUS|EIN", "P:t=Hello;a=1", "B"});
    SensorMenu copy(*original);
    SensorMenu assigned;
    assigned = *original;

    run(*original, {"P:t=Other;a=0", "L:i00 changed"});
    original->vSensorStartMenue(9);
    original.reset();

    for (SensorMenu* m : {&copy, &assigned}) {
        const SensorMenu::FuehlerParameter* value = m->pstSensorGetValueRecord(0);
        const char* begin = reinterpret_cast<const char*>(m);
        const char* at = reinterpret_cast<const char*>(value);
        EXPECT_TRUE(at >= begin && at < begin + sizeof(SensorMenu)) << "the value lies inside the copy";
        EXPECT_STREQ(value->strText, "Hello");
        std::string tab;
        m->vGetInpTab(1, tab);
        EXPECT_EQ(tab, R"("AUS","EIN")");
        m->vSensorConfigInterpret(2, 0);
        EXPECT_STREQ(m->pstSensorGetLineParameter()[0].strText, "Hello");
        m->vSensorConfigInterpret(2, 1);
        EXPECT_STREQ(m->pstSensorGetLineParameter()[0].strText, "EIN");
    }
}

TEST(SensorMenuLog, LinesCarryConnectorAndStatus) {
    vextest::TempDir dir;
    Json::Value cfg;
    cfg["LOGPATH"] = dir.path();
    cfg["LOGNAME"] = "menu";
    cfg["LOGEXT"] = "log";
    cfg["LOGLEVEL"] = 0;
    TALVERON::Logger::Instance().configure(cfg);
    SensorMenu m;
    m.vSensorStartMenue(4);
    m.ubSensorMenue(0);
    m.vSensorDecodeSkStr(bytes("i18 x"));
    m.ubSensorMenue(0);
    TALVERON::Logger::Instance().ForceFlushLog();
    const std::string log = vextest::readFile(dir.file("menu.log"));
    TALVERON::Logger::Instance().reset();
    EXPECT_NE(log.find("SensorMenu - M_:4 - Status: 0 - Start"), std::string::npos) << log;
    EXPECT_NE(log.find("SensorMenu - M_:4 - Status: 253 - Wrong State!"), std::string::npos) << log;
}

// ---- Text and number helpers ----

TEST(SensorMenuHelpers, Codes) {
    EXPECT_EQ(SensorMenu::uwSensorConfigStrToCode("DI"), 'D' * 256 + 'I');
    EXPECT_EQ(SensorMenu::uwSensorConfigStrToCode(""), 0);
    char out[3];
    SensorMenu::vSensorMConfigCodeToStr('a', out);
    EXPECT_STREQ(out, " a");
    SensorMenu::vSensorMConfigCodeToStr(code("DI"), out);
    EXPECT_STREQ(out, "DI");
}

TEST(SensorMenuHelpers, CopyAndTokens) {
    char dst[4];
    EXPECT_EQ(SensorMenu::uwStrCopy(dst, "abcdef", 3), 3);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(SensorMenu::uwStrCopy(dst, "ab", 3), 2);
    EXPECT_STREQ(dst, "ab");

    char text[] = "a;b;;c";
    char* cursor = text;
    std::vector<std::string> tokens;
    for (int i = 0; i < 6; ++i) tokens.push_back(SensorMenu::pubStrToTok(cursor, ';'));
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "c", "", ""}));
    char rest[] = "x;y";
    cursor = rest;
    EXPECT_STREQ(SensorMenu::pubStrToTok(cursor, '\0'), "x;y");
    EXPECT_EQ(*cursor, '\0');
}

TEST(SensorMenuHelpers, NumbersToText) {
    struct Case {
        long long v;
        int base;
        bool isSigned;
        const char* out;
        int count;
    };
    const Case cases[] = {
        {255, 16, false, "FF", 2},          {8, 8, false, "10", 2},           {0, 10, false, "0", 1},
        {4294967295LL, 10, false, "4294967295", 10},                          {4294967295LL, 8, false, "37777777777", 11},
        {255, 7, false, "", 0},             {255, 17, false, "", 0},          {-255, 16, true, "-FF", 3},
        {INT32_MIN, 10, true, "-2147483648", 11},                             {12, 10, true, "12", 2},
        {-1, 2, true, "", 0},
    };
    for (const Case& c : cases) {
        char out[16] = "";
        const int n = c.isSigned ? SensorMenu::ubStrSDWORD(static_cast<std::int32_t>(c.v), out, c.base)
                                 : SensorMenu::ubStrUDWORD(static_cast<std::uint32_t>(c.v), out, c.base);
        EXPECT_EQ(n, c.count) << c.v << " base " << c.base;
        EXPECT_STREQ(out, c.out) << c.v << " base " << c.base;
    }
}

TEST(SensorMenuHelpers, TextToNumber) {
    struct Case {
        const char* in;
        std::int32_t value;
        bool overflow;
        const char* after;
    };
    const Case cases[] = {
        {"-0,25", -25, false, "-0.25"}, {"+7", 7, false, "+7"},       {"12.5", 125, false, "12.5"},
        {".5", 5, false, ".5"},         {" 42", 42, false, " 42"},    {"1.2.3", 12, false, "1.2.3"},
        {"12x", 12, false, "12x"},      {"12.", 12, false, "12."},    {"", 0, false, ""},
        {"-2147483648", INT32_MIN, false, "-2147483648"},             {"2147483647", INT32_MAX, false, "2147483647"},
        {"2147483648", INT32_MAX, true, "2147483648"},                {"-99999999999", INT32_MIN, true, "-99999999999"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        bool overflow = false;
        EXPECT_EQ(SensorMenu::sdwStrToSDWORD(text, &overflow), c.value) << c.in;
        EXPECT_EQ(overflow, c.overflow) << c.in;
        EXPECT_STREQ(text, c.after) << c.in;
    }
}

TEST(SensorMenuHelpers, CharacterEdits) {
    struct Case {
        void (*fn)(char*);
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {SensorMenu::vStrClearLeadingZero, "0005", "05"}, {SensorMenu::vStrClearLeadingZero, "000", "0"},
        {SensorMenu::vStrClearLeadingZero, "05", "05"},   {SensorMenu::vStrClearLeadingZero, "", ""},
        {SensorMenu::vStrClrPoint, "1,5", "15"},          {SensorMenu::vStrClrPoint, "1.5.5", "15.5"},
        {[](char* s) { SensorMenu::vStrClearPreChar(s, ' '); }, "  a ", "a "},
        {[](char* s) { SensorMenu::vStrClearPostChar(s, ' '); }, " a  ", " a"},
        {[](char* s) { SensorMenu::vStrClearPostChar(s, 'x'); }, "xxx", ""},
        {[](char* s) { SensorMenu::vStrReplaceChar(s, 'a', 'b'); }, "banana", "bbnbnb"},
        {[](char* s) { SensorMenu::vStrReplaceChar(s, 'a', 'a'); }, "aa", "aa"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        c.fn(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    EXPECT_EQ(SensorMenu::ubStrGetPoint("1,25"), 2);
    EXPECT_EQ(SensorMenu::ubStrGetPoint("12"), 0);
}

TEST(SensorMenuHelpers, DigitLayout) {
    struct Case {
        const char* name;
        const char* in;
        int a;
        int b;
        const char* out;
        int result;  // -1: no result
    };
    const Case cases[] = {
        {"expand", "5", 1, 2, "005", 3},
        {"expand", "123", 3, 2, "123", 3},
        {"leading zero", "-5", 3, 0, "-005", 1},
        {"leading zero", "123", 3, 0, "123", 0},
        {"leading zero", "", 9, 0, "", 1},  // a gap of more than 8 adds none
        {"point", "125", 3, 1, "12.5", -1},
        {"point", "5", 1, 2, "0.05", -1},
        {"point", "-5", 2, 2, "-0.05", -1},
        {"point", "12", 2, 0, "12", -1},
        {"numtovex", "1.5", 5, 2, "00150", 1},
        {"numtovex", "123456", 4, 0, "123456", 0},
        {"numtovex", " -1.5 \r", 4, 1, "-0015", 1},
        {"numtovex", "12.345", 4, 2, "1234", 1},
        {"numtovex", "123.4", 4, 2, "12340", 0},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        const std::string name = c.name;
        int result = -1;
        const auto a = static_cast<std::uint8_t>(c.a);
        const auto b = static_cast<std::uint8_t>(c.b);
        if (name == "expand") result = SensorMenu::ubStrExpand(text, a, b);
        if (name == "leading zero") result = SensorMenu::ubStrSetLeadingZero(text, a);
        if (name == "point") SensorMenu::vStrSetPoint(text, a, b);
        if (name == "numtovex") result = SensorMenu::ubStrNumToVex(text, a, b);
        EXPECT_STREQ(text, c.out) << name << " " << c.in;
        EXPECT_EQ(result, c.result) << name << " " << c.in;
    }
}

}  // namespace
