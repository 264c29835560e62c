// The reply template interpreter: conversions, paths, extensions and the
// changed-only rule.
#include "VexoraV7.h"

#include "JsonText.h"

#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "LogCapture.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

struct Interpreter : ::testing::Test {
    vextest::LogCapture log;
    vextest::FakeProtocolServices services;
    vextest::FakeComPort port;
    JSONObject master{R"({"DATA":{"G":[{"DLE":{"SCZ":{"VAL":"2.500"}},"X":5,"S":"abc","ONE":1},)"
                      R"({"DLE":{"SCZ":{"VAL":"0.500"}}},{"DLE":{"SCZ":{"VAL":"0.050"}}},)"
                      R"({"DLE":{"SCZ":{"VAL":{"no":1}}}}]}})"};
    VexoraV7 v7{&port, &master};
    TALVERON::Telegram result{JsonForm::strDataInstrSetValRaw};
    VexoraV7::MailBox& mb = v7.stMailBox;

    Interpreter() {
        mb.ptgResult = &result;
        mb.u16Gidx = 0;
        mb.u8M_ = mb.u8M = 0xff;
    }
    ~Interpreter() override { mb.ptgResult = nullptr; }

    // The value written for `field` under `spec`; "unwritten" when nothing was.
    Json::Value convert(const std::string& spec, const std::string& field, const std::string& path = "$.DATA.G[%d].Y") {
        const std::uint16_t before = mb.u16Count;
        mb.strParam = field;
        EXPECT_TRUE(v7.bWriteFieldGroup("P@" + path + "@P|>" + spec + "<|", false));
        if (mb.u16Count == before) return Json::Value("unwritten");
        return entry(before)["VAL"];
    }
    const Json::Value& entry(unsigned i) { return result.getRootValue()["INST"]["SET"]["VAL"][i]; }
};

TEST_F(Interpreter, Conversions) {
    const struct {
        const char* spec;
        const char* field;
        const char* want;  // JSON text
    } cases[] = {
        {"%s", "abc", R"("abc")"},
        {"%s", "", R"("")"},
        {"%d", "-", "null"},
        {"%d", "", "0"},
        {"%d", "42", "42"},
        {"%d", " -7x", "-7"},
        {"%d", "abc", "null"},
        {"%d", "2147483647", "2147483647"},
        {"%d", "-2147483648", "-2147483648"},
        {"%d", "2147483648", "null"},  // beyond 32 bits, also on a 64-bit machine
        {"%d", "-2147483649", "null"},
        {"%d", "99999999999999999999", "null"},
        {"%u", "-5", "5"},
        {"%u", "-", "null"},
        {"%u", "", "0"},
        {"%u", "-2147483648", "2147483648"},
        {"%u", "4294967295", "null"},
        {"%2.3f", "1,5", R"("01.500")"},
        {"%2.3f", "-", "null"},
        {"%2.3f", "123", "null"},  // does not fit
        {"%2.3f", "", "null"},
        {"%f", "1,5", R"("1.5")"},
        {"%f", "-", "null"},
        {"%5.0f", "12", R"("00012")"},
        {"%b", "00", "true"},
        {"%b", "-1", "true"},
        {"%b", "1", "true"},
        {"%b", "x", "true"},
        {"%b", "0", "false"},
        {"%b", "-", "false"},
        {"%b", "", "false"},
        {"=2B", "2", "true"},
        {"=2B", "-1", "false"},  // 4294967295 against 2
        {">0B", "-1", "true"},
        {">0B", "0", "false"},
        {"<3B", "2", "true"},
        {"<3B", "3", "false"},
        {">3<6B", "3", "false"},
        {">3<6B", "4", "true"},
        {">3<6B", "5", "true"},
        {">3<6B", "6", "false"},
        {"=0B", "abc", "true"},  // no digits: 0
        {"=2B", "4294967298", "false"},  // beyond 32 bits: the limit, not the low bits
        {">6B", "99999999999", "true"},
        {"xB", "1", "false"},
        {"B", "1", "false"},
        {"&=2>3V", "2", "1u"},
        {"&=2>3V", "3", "2u"},
        {"&=2>3V", "4", "1u"},
        {">2V", "3", "1u"},
        {">2V", "2", "2u"},
        {"=1V", "1", "1u"},
        {">0V", "-", "null"},  // the cast fails
        {">0V", "", "null"},
        {"xV", "1", "2u"},
        {"&V", "1", "2u"},  // conditions cut off: never true
        {"%x", "1", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " [" + c.field + "]");
        const std::string want = c.want;
        // Lock modes are unsigned ("1u").
        const Json::Value expected = want.back() == 'u' ? Json::Value(Json::UInt(std::stoul(want))) : json(want);
        const Json::Value got = convert(c.spec, c.field);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.type(), expected.type());
    }
    EXPECT_TRUE(log.contains("VexoraV7: B-Wrong lockmode code!"));
    EXPECT_TRUE(log.contains("VexoraV7: V-Wrong lockmode code!"));
    EXPECT_TRUE(log.contains("vMakeJsonValue failed"));
}

TEST_F(Interpreter, ComputedValue) {
    const std::string spec = R"(*"$.DATA.G[%d].DLE.SCZ.VAL"C)";
    const struct {
        std::uint16_t device;
        std::string spec;
        const char* field;
        const char* want;
    } cases[] = {
        {0, spec, "5", R"("12.500")"},
        {1, spec, "1", R"("0.500")"},
        {2, spec, "1", R"("0.050")"},
        {0, spec, "0", R"("0.000")"},
        {0, spec, "-1", R"("4294964.796")"},  // the 32-bit product, printed unsigned
        {7, spec, "5", "null"},                // no such device
        {3, spec, "5", "null"},                // not a text
        {0, "*C", "5", "null"},                // no quoted path
        {0, R"("$.DATA.G[%d].DLE.SCZ.VAL"C)", "5", "0"},
        {0, R"(*"$.DATA.G[0].DLE.SCZ.VAL"C)", "5", "null"},  // the path takes no index
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec + " " + c.field + " G" + std::to_string(c.device));
        mb.u16Gidx = c.device;
        EXPECT_EQ(convert(c.spec, c.field, "$.DATA.G[%d].Z"), json(c.want));
    }
    EXPECT_TRUE(log.contains("VexoraV7: C-Wrong calcmode!"));
}

TEST_F(Interpreter, PreparedValueAndTheLastConversion) {
    mb.jValue = json(R"(["O","H"])");
    EXPECT_EQ(convert("%j", "    "), json(R"(["O","H"])"));
    mb.strParam = "7";
    ASSERT_TRUE(v7.bWriteFieldGroup("P@$.DATA.G[%d].Q@P", false));
    EXPECT_EQ(entry(mb.u16Count - 1u)["VAL"], json(R"(["O","H"])")) << "a group without a spec keeps the last one";
    EXPECT_EQ(mb.strConv, "%j");
}

TEST_F(Interpreter, IndicesByLevel) {
    const struct {
        std::uint8_t m_, m;
        const char* path;
        const char* want;
    } cases[] = {
        {0xff, 0xff, "$.DATA.G[%d].ADR", "$.DATA.G[3].ADR"},
        {2, 0xff, "$.DATA.G[%d].M_[%d].AVER", "$.DATA.G[3].M_[2].AVER"},
        {2, 7, "$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL", "$.DATA.G[3].M_[2].M[7].MV.MW.VAL"},
    };
    mb.u16Gidx = 3;
    for (const auto& c : cases) {
        mb.u8M_ = c.m_;
        mb.u8M = c.m;
        convert("%s", "x", c.path);
        EXPECT_EQ(entry(mb.u16Count - 1u)["DEST"]["PATH"].asString(), c.want);
        EXPECT_EQ(entry(mb.u16Count - 1u)["MODE"].asInt(), 0);
    }
    EXPECT_TRUE(mb.bNewData);
    EXPECT_EQ(mb.u16Count, 3u);
    EXPECT_TRUE(log.contains("VexoraV7: vMakeJsonValue M: [$.DATA.G[3].M_[2].M[7].MV.MW.VAL] - Param:[x]"));

    // Placeholders that do not match the indices are the caller's error.
    mb.u8M_ = mb.u8M = 0xff;
    std::string group = "P@$.DATA.G[%d].M_[%d].X@P";
    EXPECT_THROW(v7.vMakeJsonValue(group), std::exception);
    group = "P@";
    EXPECT_THROW(v7.vMakeJsonValue(group), std::invalid_argument);
}

TEST_F(Interpreter, FieldGroupsInOrder) {
    const std::string tmpl = "T@P@$.DATA.G[%d].A@P|>%s<|@TT@@TT@P@$.DATA.G[%d].B@P|>%d<|@T";
    const char* fields[] = {"one", "skipped", "2"};
    auto from = tmpl.cbegin();
    std::string group;
    std::vector<std::string> groups;
    for (const char* field : fields) {
        ASSERT_TRUE(VexoraV7::bNextFieldGroup(tmpl, from, group));
        groups.push_back(group);
        mb.strParam = field;
        log.mark();
        ASSERT_TRUE(v7.bWriteFieldGroup(group, false));
        if (group.empty()) {
            EXPECT_FALSE(log.contains("VexoraV7: ")) << "T@@T writes nothing, not even a debug line";
        }
    }
    EXPECT_FALSE(VexoraV7::bNextFieldGroup(tmpl, from, group));
    EXPECT_EQ(groups, (std::vector<std::string>{"P@$.DATA.G[%d].A@P|>%s<|", "", "P@$.DATA.G[%d].B@P|>%d<|"}));
    EXPECT_EQ(mb.u16Count, 2u);
    EXPECT_EQ(entry(0)["VAL"], Json::Value("one"));
    EXPECT_EQ(entry(1)["DEST"]["PATH"].asString(), "$.DATA.G[0].B");
    EXPECT_EQ(entry(1)["VAL"], Json::Value(Json::Int64(2)));
}

TEST_F(Interpreter, ListIndexInAPath) {
    mb.u8M_ = 1;
    mb.u16ListIdx = 4;
    mb.strParam = "range";
    ASSERT_TRUE(v7.bWriteFieldGroup("P@$.DATA.G[%d].M_[%d].BENL[|>%Ts<|]@P", false));
    EXPECT_EQ(entry(0)["DEST"]["PATH"].asString(), "$.DATA.G[0].M_[1].BENL[4]");
    EXPECT_EQ(entry(0)["VAL"], Json::Value("range"));
}

TEST_F(Interpreter, ExtensionTextFromTheInstrument) {
    const std::string group = "P@$.DATA.G[%d].M_[%d].M[%d].BE.EF|~%s~|.VAL@P|>%b<|";
    mb.u8M_ = 0;
    mb.u8M = 1;
    mb.strParam = "3";
    ASSERT_TRUE(v7.bWriteFieldGroup(group, true));
    EXPECT_EQ(entry(0)["DEST"]["PATH"].asString(), "$.DATA.G[0].M_[0].M[1].BE.EF3.VAL");
    EXPECT_EQ(entry(0)["VAL"], Json::Value(true));
    mb.strParam = "Ab_9";
    ASSERT_TRUE(v7.bWriteFieldGroup(group, true));
    EXPECT_EQ(entry(1)["DEST"]["PATH"].asString(), "$.DATA.G[0].M_[0].M[1].BE.EFAb_9.VAL");

    // Anything that could change the path or the format is refused for this field only.
    for (const char* hostile : {"3].X", "%d", "%1$s", "a.b", "[0]", "", "x y", "\xF8", "3\r"}) {
        SCOPED_TRACE(hostile);
        mb.strParam = hostile;
        EXPECT_FALSE(v7.bWriteFieldGroup(group, true));
    }
    EXPECT_EQ(mb.u16Count, 2u);
    EXPECT_TRUE(log.contains("VexoraV7: Decode Error: extension text [3].X] refused"));
    mb.strParam = "5";
    EXPECT_TRUE(v7.bWriteFieldGroup(group, true)) << "the next field is decoded again";
    EXPECT_EQ(mb.u16Count, 3u);
}

TEST_F(Interpreter, ChangedOnlyWriting) {
    mb.bChangedOnly = true;
    EXPECT_EQ(convert("%d", "5", "$.DATA.G[%d].X"), Json::Value("unwritten")) << "equal to the master";
    EXPECT_EQ(convert("%s", "abc", "$.DATA.G[%d].S"), Json::Value("unwritten"));
    EXPECT_EQ(convert("%d", "-", "$.DATA.G[%d].NONE"), Json::Value("unwritten")) << "a missing node is null";
    EXPECT_FALSE(mb.bNewData);
    EXPECT_EQ(mb.u16Count, 0u);
    EXPECT_EQ(convert("%d", "6", "$.DATA.G[%d].X"), json("6"));
    EXPECT_EQ(convert("%d", "1", "$.DATA.G[%d].NONE"), json("1"));
    EXPECT_EQ(convert("%s", "5", "$.DATA.G[%d].X"), json(R"("5")")) << "a text differs from a number";
    EXPECT_EQ(convert("=5V", "5", "$.DATA.G[%d].L"), Json::Value(1u));
    EXPECT_EQ(convert("=5V", "5", "$.DATA.G[%d].ONE"), Json::Value("unwritten")) << "unsigned 1 equals a stored 1";
    EXPECT_TRUE(mb.bNewData);
    mb.bChangedOnly = false;
    EXPECT_EQ(convert("%d", "5", "$.DATA.G[%d].X"), json("5")) << "without the flag every value is written";
}

// Specs and paths come out as boost::regex_replace over "(\|>.*?<\|)" and
// Boost.Format read them, also for groups no table holds.
TEST_F(Interpreter, GroupsAsTheRegexAndBoostFormatReadThem) {
    const char* groups[] = {
        "P@$.DATA.G[%d].A@P|>%s<|",
        "P@$.DATA.G[%d].M_[%d].M[%d].A@P|>%s<|",
        "P@$.DATA.G[%d].A@P|>%s<||>%d<|",       // the last spec is recorded
        "P@$.DATA.G[%d].A|>%s<|.B@P",           // a spec inside the path
        "P@$.DATA.G[%d].A@P|>x|>%b<|",          // non-greedy, from the first "|>"
        "P@$.DATA.G[%d].A@P|><|",
        "P@$.DATA.G[%d].A@P|>%s",               // no end: nothing replaced
        "P@$.DATA.G[%d].A<||>@P",
        "P@$.DATA.G[%d].L[|>%Ts<|]@P",
        "P@$.DATA.G[%d].A%%B@P|>%s<|",          // the rest is Boost.Format's
        "P@$.DATA.G[%d].A%sB@P|>%s<|",
        "P@$.DATA.G[%1%].A@P|>%s<|",
        "P@$.DATA.G[%02d].A@P|>%s<|",
        "P@$.DATA.G[%d].A%@P|>%s<|",
        "P@$.DATA.G.A@P|>%s<|",                 // too few placeholders
        "P@$.DATA.G[%d].M_[%d].A@P|>%s<|",      // too many
        "P@@P|>%s<|",
        "P@",
    };
    const std::uint8_t levels[][2] = {{0xff, 0xff}, {2, 0xff}, {2, 7}};
    mb.u16Gidx = 3;
    mb.u16ListIdx = 12;
    for (const char* group : groups) {
        for (const auto& level : levels) {
            SCOPED_TRACE(std::string(group) + " " + std::to_string(level[0]) + "/" + std::to_string(level[1]));
            mb.u8M_ = level[0];
            mb.u8M = level[1];
            mb.strConv = "%u";
            std::string conv = mb.strConv;
            const std::string replaced = boost::regex_replace(
                std::string(group), boost::regex("(\\|>.*?<\\|)"), [&](const boost::smatch& m) {
                    conv = m[1].str().substr(2, m[1].str().size() - 4);
                    return conv.size() > 1 && conv[1] == 'T' ? std::to_string(mb.u16ListIdx) : std::string();
                });
            std::string want;
            bool fails = replaced.size() < 4;
            if (!fails) {
                try {
                    boost::format path(replaced.substr(2, replaced.size() - 4));
                    path % 3u;
                    if (level[1] != 0xff) {
                        path % unsigned(level[0]) % unsigned(level[1]);
                    } else if (level[0] != 0xff) {
                        path % unsigned(level[0]);
                    }
                    want = path.str();
                } catch (const std::exception&) {
                    fails = true;
                }
            }
            const std::uint16_t before = mb.u16Count;
            mb.strParam = "7";
            if (fails) {
                EXPECT_THROW(v7.bWriteFieldGroup(group, false), std::exception);
            } else {
                ASSERT_TRUE(v7.bWriteFieldGroup(group, false));
                ASSERT_EQ(mb.u16Count, before + 1u);
                EXPECT_EQ(entry(before)["DEST"]["PATH"].asString(), want);
            }
            EXPECT_EQ(mb.strConv, conv);
        }
    }
}

}  // namespace
