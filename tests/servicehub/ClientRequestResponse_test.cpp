// The request wrapper over memory streams: what it reads from the CGI
// environment and the body, the bytes it writes, and how it ends a request
// after a write error, after a finish and when it is destroyed.

#include "ClientRequestResponse.h"

#include "FakeRequest.h"
#include "FcgiWire.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

using TALVERON::HighLevelCommunication::ClientRequestResponse;
using vextest::FakeRequest;

namespace {

const std::string kHeader =
    "Content-type: text/xml\r\nCache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\n"
    "Expires: 0\r\n\r\n";

TEST(ClientRequestResponse, ReadsTheRequestFromTheCgiEnvironment) {
    FakeRequest fake("POST", "/config", "TOKN=4711&REQID=12", R"({"A":1})", "10.0.0.7");
    auto r = fake.take();
    EXPECT_EQ(r->getMethod(), "POST");
    EXPECT_EQ(r->getPath(), "/config");
    EXPECT_EQ(r->getBody(), R"({"A":1})");
    EXPECT_EQ(r->getRemoteAddress(), "10.0.0.7");
    EXPECT_EQ(r->getRequestToken(), "4711");
    EXPECT_EQ(r->getRequestId(), "12");
    EXPECT_EQ(r->getConnection(), nullptr);

    FakeRequest bare(std::vector<std::string>{"PATH_INFOX=/wrong", "PATH_INFO=/data", "REQUEST_METHODS=PUT"}, "");
    auto b = bare.wrap();
    ASSERT_TRUE(b->setRequest());
    EXPECT_EQ(b->getPath(), "/data");
    for (const std::string& absent : {b->getMethod(), b->getBody(), b->getRemoteAddress(), b->getRequestToken(),
                                      b->getRequestId()}) {
        EXPECT_EQ(absent, "");
    }
}

TEST(ClientRequestResponse, QueryKeysAndMalformedQueries) {
    const struct {
        const char* query;
        bool ok;
        const char* token;
        const char* requestId;
    } cases[] = {
        {"", true, "", ""},
        {"REQID=4&TOKN=77", true, "77", "4"},
        {"TOKNX=1&XTOKN=2&REQ=3", true, "", ""},
        {"TOKN=%34%35&REQID=a+b", true, "45", "a b"},
        {"TOKN=5&TOKN=6", true, "5", ""},
        {"TOKN=5%", false, "", ""},
        {"REQID=1&TOKN=%4g", false, "", ""},
    };
    for (const auto& c : cases) {
        FakeRequest fake(std::vector<std::string>{std::string("QUERY_STRING=") + c.query}, "");
        auto r = fake.wrap();
        EXPECT_EQ(r->setRequest(), c.ok) << c.query;
        EXPECT_EQ(r->getRequestToken(), c.token) << c.query;
        EXPECT_EQ(r->getRequestId(), c.requestId) << c.query;
    }
}

TEST(ClientRequestResponse, BodyUpToContentLength) {
    const std::string mib(1024 * 1024, 'x');
    const struct {
        const char* length;  // null: no CONTENT_LENGTH
        std::string input;
        bool ok;
        std::string body;
    } cases[] = {
        {nullptr, "abc", true, ""},
        {"", "abc", true, ""},
        {"3", "abc", true, "abc"},
        {"2", "abc", true, "ab"},
        {"0", "abc", true, ""},
        {"-3", "abc", true, ""},
        {"3x", "abc", true, ""},
        {" 3", "abc", true, ""},
        {"5", "abc", false, ""},
        {"1048576", mib, true, mib},
        {"1048577", mib + "y", false, ""},
        {"99999999999999999999", "abc", false, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parameters{"REQUEST_METHOD=POST", "PATH_INFO=/login"};
        if (c.length != nullptr) parameters.push_back(std::string("CONTENT_LENGTH=") + c.length);
        FakeRequest fake(parameters, c.input);
        auto r = fake.wrap();
        EXPECT_EQ(r->setRequest(), c.ok) << (c.length ? c.length : "(none)");
        EXPECT_TRUE(r->getBody() == c.body) << (c.length ? c.length : "(none)") << ": " << r->getBody().size();
    }
}

TEST(ClientRequestResponse, WritesTheHeaderThenTheBodyAndNothingOnceFinished) {
    FakeRequest fake("POST", "/login", "", "{}");
    auto r = fake.take();
    EXPECT_FALSE(r->isStarted());
    r->startResponse();
    EXPECT_EQ(fake.written(), kHeader);
    EXPECT_TRUE(r->isStarted());
    r->sendResponse(R"({"A":1})");
    r->finishResponse();
    EXPECT_TRUE(r->isFinished());
    EXPECT_TRUE(fake.finished());

    // The fake fails the test on a write after the finish or a second finish.
    r->startResponse();
    r->sendResponse("more");
    r->finishResponse();
    r.reset();
    EXPECT_EQ(fake.written(), kHeader + R"({"A":1})");
    EXPECT_EQ(fake.body(), R"({"A":1})");
    EXPECT_EQ(fake.exitStatus(), -1);
}

TEST(ClientRequestResponse, WriteErrorIsRecordedAndEndsWithExitStatus200) {
    vextest::LogCapture log;
    FakeRequest failsAtHeader("GET", "/data");
    auto r = failsAtHeader.take();
    failsAtHeader.failWrites();
    EXPECT_NO_THROW(r->startResponse());
    EXPECT_TRUE(r->hasWriteError());
    EXPECT_NO_THROW(r->sendResponse("{}"));
    EXPECT_NO_THROW(r->finishResponse());
    EXPECT_EQ(failsAtHeader.exitStatus(), 200);
    EXPECT_TRUE(failsAtHeader.finished());
    EXPECT_TRUE(log.contains("ClientRequestResponse::startResponse to PutS Error"));
    EXPECT_FALSE(log.contains("ClientRequestResponse::sendResponse to PutS Error")) << "body written after the error";

    log.mark();
    FakeRequest failsAtBody("GET", "/data");
    auto s = failsAtBody.take();
    s->startResponse();
    failsAtBody.failWrites();
    EXPECT_NO_THROW(s->sendResponse("{}"));
    EXPECT_TRUE(s->hasWriteError());
    s->finishResponse();
    EXPECT_EQ(failsAtBody.exitStatus(), 200);
    EXPECT_EQ(failsAtBody.written(), kHeader);
    EXPECT_TRUE(log.contains("ClientRequestResponse::sendResponse to PutS Error"));
}

TEST(ClientRequestResponse, DestroyingAnUnfinishedRequestFinishesItOnce) {
    const struct {
        bool writeError;
        bool finishFirst;
        int exitStatus;
    } cases[] = {{false, false, -1}, {false, true, -1}, {true, false, 200}, {true, true, 200}};
    for (const auto& c : cases) {
        FakeRequest fake("GET", "");
        auto r = fake.take();
        if (c.writeError) fake.failWrites();
        r->startResponse();
        if (c.finishFirst) r->finishResponse();
        r.reset();  // the fake fails on a second finish or a release unfinished
        EXPECT_TRUE(fake.finished()) << c.writeError << c.finishFirst;
        EXPECT_EQ(fake.exitStatus(), c.exitStatus) << c.writeError << c.finishFirst;
    }
}

TEST(ClientRequestResponse, WithoutARequestNothingHappens) {
    ClientRequestResponse r(nullptr);
    EXPECT_FALSE(r.setRequest());
    r.startResponse();
    r.sendResponse("{}");
    r.finishResponse();
    EXPECT_FALSE(r.isStarted());
    EXPECT_FALSE(r.hasWriteError());
}

TEST(ClientRequestResponse, OutlivesItsFakeRequest) {
    ClientRequestResponse* raw = nullptr;
    TALVERON::HighLevelCommunication::type_pClientRequestResponse r;
    {
        FakeRequest fake("POST", "/logout", "TOKN=1");
        r = fake.take();
        raw = r.get();
    }
    raw->startResponse();
    raw->finishResponse();
    EXPECT_FALSE(r->hasWriteError());
}

TEST(ClientRequestResponse, DumpShowsNeitherTokenNorSecrets) {
    vextest::LogCapture log;
    const std::string token = "4503599627370001";
    FakeRequest json("POST", "/login", "TOKN=" + token, R"({"USER":"anna","PASS":"pw-json","PW":"pw-other"})");
    FakeRequest plain("POST", "/login", "REQID=2&TOKN=" + token, "USER=anna&PASS=pw-plain");
    json.take()->dump(0, "request");
    plain.take()->dump(0, "request");
    const auto lines = log.matching("request method: POST path: /login");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        for (std::size_t at = 0; at + 4 <= token.size(); ++at) {
            EXPECT_EQ(line.find(token.substr(at, 4)), std::string::npos) << line;
        }
        EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
    }
    EXPECT_NE(lines[0].find(R"("USER":"anna")"), std::string::npos) << lines[0];
}

TEST(ClientRequestResponse, ResponseMessageIsATelegramWithOneMessage) {
    FakeRequest fake("POST", "/user");
    EXPECT_EQ(fake.take()->getResponseMessage(0, 0, "Invalid Instruction User", TALVERON::MsgTypInfo,
                                              TALVERON::MsgIconNone, TALVERON::MsgSevDebug, 0),
              R"({"INST":{"MSG":{"VAL":[{"BTN":[{"ID":0,"RET":2,"TXT":"OK"}],"ICON":0,"NR":0,"NR2":0,"SEV":1,)"
              R"("TOUT":0,"TXT":"Invalid Instruction User","TYP":0}]}}})");
}

// The same wrapper on the real library: a request written as FastCGI
// records to a Unix socket, accepted with FCGX_Accept_r in this process.
class OverLibfcgi : public ::testing::Test {
protected:
    OverLibfcgi() {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(FCGX_Init(), 0);
        listenSocket = FCGX_OpenSocket(dir.file("fcgi.sock").c_str(), 5);
        EXPECT_GE(listenSocket, 0);
    }
    ~OverLibfcgi() override {
        if (client >= 0) ::close(client);
        ::close(listenSocket);
    }

    // Sends the request and accepts it; null when the accept failed.
    FCGX_Request* send(const std::map<std::string, std::string>& parameters, const std::string& input) {
        client = vextest::fcgiConnect(dir.file("fcgi.sock"));
        EXPECT_GE(client, 0);
        EXPECT_TRUE(vextest::fcgiWriteAll(client, vextest::fcgiRequest(parameters, input)));
        ::shutdown(client, SHUT_WR);  // else the library's closing waits for our end
        auto* request = new FCGX_Request;
        FCGX_InitRequest(request, listenSocket, 0);
        if (FCGX_Accept_r(request) != 0) {
            delete request;
            return nullptr;
        }
        return request;
    }

    vextest::TempDir dir;
    int listenSocket = -1;
    int client = -1;
};

TEST_F(OverLibfcgi, ReadsTheRequestAndAnswersWithTheHeaderAndBody) {
    const std::string input(20000, 'b');  // beyond one read buffer of the library
    FCGX_Request* request = send({{"REQUEST_METHOD", "POST"},
                                  {"PATH_INFO", "/measure"},
                                  {"QUERY_STRING", "TOKN=42&REQID=7"},
                                  {"CONTENT_LENGTH", std::to_string(input.size())},
                                  {"REMOTE_ADDR", "192.168.1.9"}},
                                 input);
    ASSERT_NE(request, nullptr);
    {
        ClientRequestResponse r(request);
        ASSERT_TRUE(r.setRequest());
        EXPECT_EQ(r.getMethod(), "POST");
        EXPECT_EQ(r.getPath(), "/measure");
        EXPECT_EQ(r.getRequestToken(), "42");
        EXPECT_EQ(r.getRequestId(), "7");
        EXPECT_EQ(r.getRemoteAddress(), "192.168.1.9");
        EXPECT_TRUE(r.getBody() == input) << r.getBody().size();
        r.startResponse();
        r.sendResponse(R"({"ReqID":7})");
        r.finishResponse();
        EXPECT_FALSE(r.hasWriteError());
    }
    const vextest::FcgiAnswer answer = vextest::fcgiReadAnswer(client);
    EXPECT_TRUE(answer.bEnded);
    EXPECT_EQ(answer.iAppStatus, 0);
    EXPECT_EQ(answer.strOut, kHeader + R"({"ReqID":7})");
}

TEST_F(OverLibfcgi, DestroyedUnfinishedTheRequestIsStillEnded) {
    FCGX_Request* request = send({{"REQUEST_METHOD", "GET"}, {"PATH_INFO", ""}}, "");
    ASSERT_NE(request, nullptr);
    {
        ClientRequestResponse r(request);
        ASSERT_TRUE(r.setRequest());
        r.startResponse();
    }
    const vextest::FcgiAnswer answer = vextest::fcgiReadAnswer(client);
    EXPECT_TRUE(answer.bEnded);
    EXPECT_EQ(answer.strOut, kHeader);
}

TEST_F(OverLibfcgi, AClientGoneIsAWriteErrorNotAnException) {
    vextest::LogCapture log;
    FCGX_Request* request = send({{"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/data"}}, "");
    ASSERT_NE(request, nullptr);
    ::close(client);
    client = -1;
    ClientRequestResponse r(request);
    ASSERT_TRUE(r.setRequest());
    r.startResponse();
    EXPECT_NO_THROW(r.sendResponse(std::string(200000, 'v')));  // more than the library buffers
    EXPECT_TRUE(r.hasWriteError());
    EXPECT_NO_THROW(r.finishResponse());
    EXPECT_TRUE(r.isFinished());
    EXPECT_TRUE(log.contains("ClientRequestResponse::sendResponse to PutS Error"));
}

}  // namespace
