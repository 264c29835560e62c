#include "DefaultMaster.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonText.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using TALVERON::JSON::toText;
using ZELMARK::Fieldlink::DEVICENODE;
using ZELMARK::Fieldlink::DEVICENODE_A_;
using ZELMARK::Fieldlink::DEVICENODE_G;
using ZELMARK::Fieldlink::DEVICENODE_M;
using ZELMARK::Fieldlink::DEVICENODE_M_;
using ZELMARK::Fieldlink::DEVICENODE_P;
using ZELMARK::Fieldlink::JsonForm;

namespace {

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(TALVERON::JSON::parse(text, v)) << text;
    return v;
}

Json::Value loadMaster() {
    return vextest::defaultMaster();
}

std::string node(DEVICENODE level, bool active) { return toText(JsonForm::jGetDeviceNode(level, active)); }

// Runs first in the binary (and alone under ctest): nothing has filled the templates yet.
TEST(JsonFormNodes, TemplatesAreNullBeforeTheFirstInit) {
    for (int level = 0; level <= 5; ++level) {
        EXPECT_TRUE(JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(level), true).isNull());
        EXPECT_TRUE(JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(level), false).isNull());
    }
}

TEST(JsonFormNodes, FirstTelegramBlanksInstrumentZero) {
    const Json::Value master = loadMaster();
    TALVERON::type_pTelegram t = JsonForm::ptgInit(master);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getID(), 0);
    EXPECT_EQ(t->sdwFirstWord, 1);
    EXPECT_EQ(t->sdwDestination, 0);
    EXPECT_EQ(t->sdwThirdWord, 0);
    EXPECT_EQ(t->sdwLevel, 20);
    EXPECT_EQ(toText(t->getRootValue()),
              R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.DATA.G[0]"},"MODE":0,)"
              R"("VAL":{"ACT":false,"ADR":null,"DL":false,"GB":{"VAL":null}}}]}}})");
}

TEST(JsonFormNodes, EmptyForms) {
    JsonForm::ptgInit(loadMaster());
    EXPECT_EQ(node(DEVICENODE_G, false), R"({"ACT":false,"ADR":null,"DL":false,"GB":{"VAL":null}})");
    EXPECT_EQ(node(DEVICENODE_M, false),
              R"({"ACT":false,"ADR":null,"B":{"VAL":null},"BE":{"B":{"VAL":null},"DIM":{"VAL":null}},)"
              R"("BEZ":{"KB":{"VAL":null}}})");
    EXPECT_EQ(node(DEVICENODE_M_, false),
              R"({"ACT":false,"ADR":null,"DESC":{"VAL":null},"M":[)" + node(DEVICENODE_M, false) +
                  R"(],"MCT":1,"SN":{"VAL":null},"TYP":{"VAL":null},"V":{"VAL":null}})");
    EXPECT_EQ(node(DEVICENODE_P, false), R"({"ACT":false,"ADR":null,"DESC":{"VAL":null},"TYP":{"VAL":null}})");
    EXPECT_EQ(node(DEVICENODE_A_, false),
              R"({"ACT":false,"ADR":null,"DESC":{"VAL":null},"P":[)" + node(DEVICENODE_P, false) +
                  R"(],"PCT":1,"TYP":{"VAL":null}})");
}

TEST(JsonFormNodes, ActiveFormsCopyTheFirstInstrument) {
    const Json::Value master = loadMaster();
    const std::string before = toText(master);
    JsonForm::ptgInit(master);
    EXPECT_EQ(toText(master), before);

    const Json::Value& g0 = master["DATA"]["G"][0];
    Json::Value expectG = g0, expectM_ = g0["M_"][0], expectM = expectM_["M"][0];
    Json::Value expectA_ = g0["A_"][0], expectP = expectA_["P"][0];
    for (Json::Value* v : {&expectG, &expectM_, &expectM, &expectA_, &expectP}) (*v)["ACT"] = true;
    expectG["M_"][0] = Json::Value();
    expectG["A_"][0] = Json::Value();
    expectA_["P"][0] = Json::Value();
    // The connector keeps its channel as the master has it.
    EXPECT_EQ(expectM_["M"][0]["ACT"], false);

    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_G, true), expectG);
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_M_, true), expectM_);
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_M, true), expectM);
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_A_, true), expectA_);
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_P, true), expectP);
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_G, true)["M_CT"], 1);
}

TEST(JsonFormNodes, FurtherConnectorsStayInTheInstrumentForm) {
    JsonForm::ptgInit(json(R"({"DATA":{"G":[{"ADR":"01","M_":[{"ADR":"c0","M":[{"ADR":"m0"},{"ADR":"m1"}]},)"
                           R"({"ADR":"c1"}],"A_":[{"ADR":"a0","P":[{"ADR":"p0"},{"ADR":"p1"}]}]}]}})"));
    EXPECT_EQ(node(DEVICENODE_G, true),
              R"({"ACT":true,"ADR":"01","A_":[null],"M_":[null,{"ADR":"c1"}]})");
    EXPECT_EQ(node(DEVICENODE_M_, true), R"({"ACT":true,"ADR":"c0","M":[{"ADR":"m0"},{"ADR":"m1"}]})");
    EXPECT_EQ(node(DEVICENODE_M, true), R"({"ACT":true,"ADR":"m0"})");
    EXPECT_EQ(node(DEVICENODE_A_, true), R"({"ACT":true,"ADR":"a0","P":[null,{"ADR":"p1"}]})");
    EXPECT_EQ(node(DEVICENODE_P, true), R"({"ACT":true,"ADR":"p0"})");
}

TEST(JsonFormNodes, LevelSelection) {
    JsonForm::ptgInit(json(R"({"DATA":{"G":[{"ADR":"g","M_":[{"ADR":"c","M":[{"ADR":"m"}]}],)"
                           R"("A_":[{"ADR":"a","P":[{"ADR":"p"}]}]}]}})"));
    const struct {
        int level;
        bool active;
        const char* adr;  // "" for the empty forms (ADR null)
        const Json::Value* same;
    } cases[] = {
        {0, true, "g", nullptr}, {1, true, "m", nullptr}, {2, true, "c", nullptr}, {3, true, "a", nullptr},
        {4, true, "p", nullptr}, {0, false, "", nullptr}, {1, false, "", nullptr}, {2, false, "", nullptr},
        {3, false, "", nullptr}, {4, false, "", nullptr},
    };
    for (const auto& c : cases) {
        const Json::Value& n = JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(c.level), c.active);
        if (*c.adr) {
            EXPECT_EQ(n["ADR"], c.adr) << c.level;
        } else {
            EXPECT_TRUE(n["ADR"].isNull()) << c.level;
            EXPECT_EQ(n["ACT"], false) << c.level;
        }
    }
    const Json::Value& emptyG = JsonForm::jGetDeviceNode(DEVICENODE_G, false);
    EXPECT_EQ(&JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(5), true), &emptyG);
    EXPECT_EQ(&JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(5), false), &emptyG);
    EXPECT_EQ(&JsonForm::jGetDeviceNode(static_cast<DEVICENODE>(255), true), &emptyG);
}

TEST(JsonFormNodes, MasterWithoutFirstInstrument) {
    for (const char* text : {"null", "{}", R"({"DATA":{}})", R"({"DATA":{"G":[]}})", R"({"DATA":{"G":[null]}})"}) {
        TALVERON::type_pTelegram t = JsonForm::ptgInit(json(text));
        EXPECT_EQ(node(DEVICENODE_G, true), R"({"ACT":true,"A_":[null],"M_":[null]})") << text;
        EXPECT_EQ(node(DEVICENODE_M_, true), R"({"ACT":true,"M":[null]})") << text;
        EXPECT_EQ(node(DEVICENODE_M, true), R"({"ACT":true})") << text;
        EXPECT_EQ(node(DEVICENODE_A_, true), R"({"ACT":true,"P":[null]})") << text;
        EXPECT_EQ(node(DEVICENODE_P, true), R"({"ACT":true})") << text;
        EXPECT_EQ(toText(t->getRootValue()["INST"]["SET"]["VAL"][0]["VAL"]), node(DEVICENODE_G, false));
    }
}

TEST(JsonFormNodes, MalformedMasterIsRefusedAndKeepsTheForms) {
    JsonForm::ptgInit(json(R"({"DATA":{"G":[{"ADR":"kept"}]}})"));
    for (const char* text : {R"({"DATA":{"G":{"0":{}}}})", R"({"DATA":"x"})", R"({"DATA":{"G":[5]}})",
                             R"({"DATA":{"G":[{"M_":"x"}]}})", R"({"DATA":{"G":[{"A_":[{"P":{}}]}]}})", "[1]"}) {
        try {
            JsonForm::ptgInit(json(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const TALVERON::ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JsonForm::ptgInit() failed") << text;
        }
        EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_G, true)["ADR"], "kept") << text;
    }
}

TEST(JsonFormNodes, ReferencesOutliveALaterInit) {
    JsonForm::ptgInit(json(R"({"DATA":{"G":[{"ADR":"first"}]}})"));
    const Json::Value& held = JsonForm::jGetDeviceNode(DEVICENODE_G, true);
    JsonForm::ptgInit(json(R"({"DATA":{"G":[{"ADR":"second"}]}})"));
    EXPECT_EQ(held["ADR"], "first");
    EXPECT_EQ(JsonForm::jGetDeviceNode(DEVICENODE_G, true)["ADR"], "second");
    // Handing over the first master again gives back the very same forms.
    JsonForm::ptgInit(json(R"({"DATA":{"G":[{"ADR":"first"}]}})"));
    EXPECT_EQ(&JsonForm::jGetDeviceNode(DEVICENODE_G, true), &held);
}

TEST(JsonFormNodes, InputForms) {
    char text[256];
    std::snprintf(text, sizeof text, JsonForm::strINP_A.c_str(), 10);
    const Json::Value a = json(text);
    EXPECT_EQ(a["AUT"], 2);
    EXPECT_EQ(a["MODE"], "A");
    EXPECT_EQ(a["DG"], 10);
    EXPECT_EQ(a["REGX"], "^[!#%'*-/0-9:<>A-Z^_a-z|\xC2\xB0]{0,20}$");
    // The sensor-menu dialogue fills them with Boost.Format, which reads "%%" alike.
    EXPECT_EQ(json((boost::format(JsonForm::strINP_A) % 10).str()), a);

    const Json::Value z = json((boost::format(JsonForm::strINP_Z) % 5 % 1 % "-999" % "9999").str());
    EXPECT_EQ(toText(z), R"({"AUT":2,"DG":5,"DP":1,"MAX":"9999","MIN":"-999","MODE":"Z"})");
    const Json::Value n = json((boost::format(JsonForm::strINP_N) % 3 % 0 % "0" % "100").str());
    EXPECT_EQ(toText(n), R"({"AUT":2,"DG":3,"DP":0,"MAX":"100","MIN":"0","MODE":"N"})");
    const Json::Value ti = json((boost::format(JsonForm::strINP_Ti) % R"("AUS","EIN")").str());
    EXPECT_EQ(toText(ti), R"({"AUT":2,"MODE":"TI","TAB":["AUS","EIN"]})");
    EXPECT_EQ(toText(json(JsonForm::strINP_Yc)), R"({"AUT":2,"MODE":"YC"})");
}

}  // namespace
