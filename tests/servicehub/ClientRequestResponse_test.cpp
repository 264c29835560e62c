#include "ClientRequestResponse.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

using TALVERON::HighLevelCommunication::ClientRequestResponse;

namespace {

TEST(ClientRequestResponse, TokenIsTheValueOfTheQueryKey) {
    const struct {
        const char* query;
        const char* token;
    } cases[] = {
        {"", ""},
        {"TOKN=123", "123"},
        {"REQID=4&TOKN=77", "77"},
        {"TOKNX=1&XTOKN=2", ""},
        {"TOKN=", ""},
        {"TOKN", ""},
        {"TOKN=5&TOKN=6", "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientRequestResponse("/logout", c.query, "").getRequestToken(), c.token) << c.query;
    }
}

TEST(ClientRequestResponse, NothingIsWrittenOnceFinished) {
    ClientRequestResponse r("/login", "", "{}");
    r.startResponse();
    r.sendResponse("{\"A\":1}");
    r.finishResponse();
    r.startResponse();
    r.sendResponse("more");
    r.finishResponse();
    EXPECT_TRUE(r.isFinished());
    EXPECT_EQ(r.getWritten(),
              "Content-type: text/xml\r\nCache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\n"
              "Expires: 0\r\n\r\n{\"A\":1}");
}

TEST(ClientRequestResponse, DumpShowsNeitherTokenNorPassword) {
    vextest::LogCapture log;
    ClientRequestResponse json("/login", "TOKN=4503599627370001", R"({"USER":"anna","PASS":"pw-json"})");
    ClientRequestResponse plain("/login", "", "USER=anna&PASS=pw-plain");
    json.dump(0, "request");
    plain.dump(0, "request");
    const auto lines = log.matching("request path: /login");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("4503599627370001"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
    }
    EXPECT_NE(lines[0].find(R"("USER":"anna")"), std::string::npos) << lines[0];
}

TEST(ClientRequestResponse, ResponseMessageIsATelegramWithOneMessage) {
    ClientRequestResponse r("/user", "", "");
    EXPECT_EQ(r.getResponseMessage(0, 0, "Invalid Instruction User", TALVERON::MsgTypInfo, TALVERON::MsgIconNone,
                                   TALVERON::MsgSevDebug, 0),
              R"({"INST":{"MSG":{"VAL":[{"BTN":[{"ID":0,"RET":2,"TXT":"OK"}],"ICON":0,"NR":0,"NR2":0,"SEV":1,)"
              R"("TOUT":0,"TXT":"Invalid Instruction User","TYP":0}]}}})");
}

}  // namespace
