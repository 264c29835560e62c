#include "JV_Connection.h"

#include "ConnectionFakes.h"
#include "ExceptionLog.h"
#include "MasterJSON.h"

#include "BusHarness.h"
#include "DefaultMaster.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;
using TALVERON::type_pTelegram;
using TALVERON::HighLevelCommunication::JV_Connection;
using TALVERON::HighLevelCommunication::MasterJSON;

// A document whose serial port does not open: a type-1 link is made and
// opened, and starts no bus thread.
struct ClosedPort : ::testing::Test {
    vextest::LogCapture log;
    vextest::TempDir dir;
    TALVERON::JSON::JSONObject document;
    MasterJSON service{document, ""};

    ClosedPort() {
        Json::Value root = vextest::defaultMaster();
        root["INI"]["CONFIG"]["CONNECTION"]["CONNECTION_HWPATH"] = dir.file("no-such-port");
        document.setValue(root);
    }
    std::unique_ptr<JV_Connection> make(const Json::Value& type) {
        auto connection = std::make_unique<JV_Connection>();
        connection->setMasterJSON(&document, &service);
        if (!type.isNull()) connection->setParameter("CONNECTION_TYPE", type);
        return connection;
    }
    // The cause of open's refusal, "" when it opened.
    static std::string refusal(JV_Connection& connection) {
        try {
            connection.open();
        } catch (const TALVERON::ExceptionLog& e) {
            EXPECT_STREQ(e.what(), "JV_Connection::open() failed");
            return e.cause();
        }
        return "";
    }
};

TEST_F(ClosedPort, TypesOtherThanTheInstrumentLinkAreRefused) {
    struct Case {
        Json::Value type;
        const char* cause;
    };
    const Case cases[] = {
        {2, "CONNECTION_TYPE 2 (simulation) is not available"},
        {7, "CONNECTION_TYPE 7 is not available"},
        {"1", "CONNECTION_TYPE \"1\" is not available"},
        {Json::Value(), "CONNECTION_TYPE is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        auto connection = make(c.type);
        EXPECT_EQ(refusal(*connection), c.cause);
        EXPECT_FALSE(connection->isOpen());
        type_pTelegram request = vextest::setTelegram(0, "$.DATA.G[0].GB.VAL", "\"x\"");
        connection->send(request);
        EXPECT_EQ(request, nullptr) << "nothing open: dropped";
    }
    EXPECT_TRUE(log.contains("send without an open link"));
    EXPECT_TRUE(refusal(*make(1)).empty()) << "the refusals took no instrument link";
}

// The link modules are one per process: a second type-1 link waits until
// the first is closed or destroyed.
TEST_F(ClosedPort, ASecondInstrumentLinkIsRefusedUntilTheFirstEnds) {
    auto first = make(1);
    ASSERT_EQ(refusal(*first), "");
    EXPECT_TRUE(log.contains("Comport-Open failed"));
    auto second = make(1);
    EXPECT_NE(refusal(*second).find("open instrument link already"), std::string::npos);
    first->close();
    EXPECT_EQ(refusal(*second), "");
    auto third = make(1);
    EXPECT_NE(refusal(*third), "");
    second.reset();
    EXPECT_EQ(refusal(*third), "");
}

// A type-1 connection on the emulated instruments: the bus task's
// telegrams reach sigTelegram and the request side's document.
TEST(InstrumentLink, TelegramsOfTheFoundInstrumentsReachSignalAndDocument) {
    vextest::LogCapture log;
    vextest::BusBench bench;
    bench.model("00");  // a data logger, an RTA and a battery instrument: two in "G"
    bench.model("80", "RTA 7.12");
    bench.model("90", "DORQA 7.12");
    MasterJSON service(bench.document, "");
    JV_Connection connection;
    connection.setMasterJSON(&bench.document, &service);
    connection.setParameter("CONNECTION_TYPE", JV_Connection::kTypeInstrumentLink);
    vextest::ConnectionSink raised(connection);

    connection.open();
    ASSERT_TRUE(vextest::BusHarness::waitFor(
        [&] { return raised.sink.lastSet("$.SERV.STAT.RDY.VAL") == Json::Value(true); }));
    EXPECT_EQ(raised.sink.lastSet("$.DATA.GCT"), Json::Value(2u));
    EXPECT_EQ(raised.sink.lastSet("$.DATA.RTA[0].ADR"), Json::Value("G80"));
    EXPECT_TRUE(connection.isOpen());
    {
        std::lock_guard<std::mutex> lock(bench.document.getMutex());
        const Json::Value& root = static_cast<const TALVERON::JSON::JSONObject&>(bench.document).getRootValue();
        EXPECT_EQ(root["DATA"]["GCT"], Json::Value(2u));
        EXPECT_EQ(root["DATA"]["RTA"][0]["ADR"], Json::Value("G80"));
        EXPECT_EQ(root["SERV"]["STAT"]["RDY"]["VAL"], Json::Value(true));
    }

    const auto before = steady_clock::now();
    connection.close();
    EXPECT_LT(steady_clock::now() - before, seconds(5));
    EXPECT_FALSE(connection.isOpen());
    EXPECT_TRUE(log.contains("Thread closed!"));
}

}  // namespace
