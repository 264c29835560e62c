#include "Connection.h"

#include "ConnectionFakes.h"
#include "MasterJSON.h"

#include "BusHarness.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using TALVERON::type_pTelegram;
using TALVERON::HighLevelCommunication::Connection;
using TALVERON::HighLevelCommunication::MasterJSON;
using vextest::setTelegram;

struct ConnectionThread : ::testing::Test {
    vextest::LogCapture log;
    TALVERON::JSON::JSONObject document{std::string(R"({"DATA":{}})")};
    MasterJSON service{document, ""};
    vextest::FakeConnection connection;
    vextest::ConnectionSink raised{connection};

    ConnectionThread() { connection.setMasterJSON(&document, &service); }

    Json::Value at(const char* key) {
        std::lock_guard<std::mutex> lock(document.getMutex());
        return static_cast<const TALVERON::JSON::JSONObject&>(document).getRootValue()["DATA"][key];
    }
    // Delivers a raised marker after what came before and waits for it:
    // the thread has handled everything before it.
    bool drained() {
        static int n = 0;
        const int mark = ++n;
        connection.deliver(setTelegram(0x02, "$.MARK", std::to_string(mark)));
        return vextest::BusHarness::waitFor(
            [&] { return raised.sink.lastSet("$.MARK") == Json::Value(mark); }, std::chrono::seconds(5));
    }
};

TEST_F(ConnectionThread, DestinationDecidesWhatIsAppliedAndWhatIsRaised) {
    struct Case {
        int destination;
        bool applied;
        bool raised;
    };
    const Case cases[] = {
        {0x01, true, false},  // the master JSON only
        {0x03, true, true},
        {0x02, false, true},
        {0x08, false, true},  // the databases: the dispatcher's to route
        {0x21, true, true},   // bit 0x01, but not exactly 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("destination " + std::to_string(c.destination));
        const std::string path = "$.DATA.D" + std::to_string(c.destination);
        connection.deliver(setTelegram(c.destination, path, "true"));
        ASSERT_TRUE(drained());
        EXPECT_EQ(at(("D" + std::to_string(c.destination)).c_str()) == Json::Value(true), c.applied);
        EXPECT_EQ(raised.sink.touching(path).size(), c.raised ? 1u : 0u);
    }
}

// A refused body, a slot that throws: logged, and the thread goes on.
TEST_F(ConnectionThread, AFailingTelegramIsLoggedAndTheThreadGoesOn) {
    boost::signals2::scoped_connection thrower = connection.sigTelegram.connect([](Connection*, type_pTelegram& t) {
        if (t && !t->getInstructionValue(TALVERON::InstSet, "$.DATA.THROW").isNull()) {
            throw std::runtime_error("slot fault");
        }
    });
    connection.deliver(setTelegram(0x03, "$.DATA.G[*].X", "1"));
    connection.deliver(setTelegram(0x03, "$.DATA.THROW", "1"));
    connection.deliver(setTelegram(0x03, "$.DATA.AFTER", "1"));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(log.contains("body refused"));
    EXPECT_TRUE(log.contains("slot fault"));
    EXPECT_EQ(at("AFTER"), Json::Value(1));
    EXPECT_EQ(raised.sink.touching("$.DATA.AFTER").size(), 1u);
}

// The dispatcher applies a service's telegram to its document first and
// names that document: the connection on the same document leaves it.
TEST_F(ConnectionThread, ATelegramAlreadyAppliedToTheDocumentIsNotAppliedAgain) {
    type_pTelegram append = setTelegram(0x01, "$.DATA.L[]", "1");
    connection.modifyMasterJSON(append, &document);
    EXPECT_TRUE(at("L").isNull());
    TALVERON::JSON::JSONObject other;
    connection.modifyMasterJSON(append, &other);
    EXPECT_EQ(at("L").size(), 1u);
    ASSERT_NE(append, nullptr) << "the caller keeps its telegram";
}

// A starting link is left its start-up time (the board and the search
// take several seconds); a link that was up and is lost is opened again at
// once.
TEST(ConnectionStatus, ALostLinkIsReopenedAtOnceAStartingOneAfterItsStartupTime) {
    vextest::FakeConnection connection;
    const unsigned startup = Connection::kStartupSeconds;
    for (unsigned i = 0; i < 3 * startup; ++i) connection.checkStatus();
    EXPECT_EQ(connection.reopens, 0) << "never opened";

    connection.open();
    for (unsigned i = 0; i + 1 < startup; ++i) connection.checkStatus();
    EXPECT_EQ(connection.reopens, 0) << "a fresh link is still starting";
    connection.checkStatus();
    EXPECT_EQ(connection.reopens, 1) << "it never came up";

    connection.linkUp = true;
    for (unsigned i = 0; i < 3 * startup; ++i) connection.checkStatus();
    EXPECT_EQ(connection.reopens, 1) << "an open link is left alone";
    connection.linkUp = false;
    connection.checkStatus();
    EXPECT_EQ(connection.reopens, 2) << "a lost link is opened again at once";
    for (unsigned i = 0; i + 1 < startup; ++i) connection.checkStatus();
    EXPECT_EQ(connection.reopens, 2) << "and then left its start-up time";
    connection.checkStatus();
    EXPECT_EQ(connection.reopens, 3);

    connection.close();
    for (unsigned i = 0; i < 3 * startup; ++i) connection.checkStatus();
    EXPECT_EQ(connection.reopens, 3) << "a closed connection stays closed";
}

TEST(ConnectionMasterJSON, AServiceOfAnotherDocumentIsRefused) {
    vextest::LogCapture log;
    TALVERON::JSON::JSONObject mine, theirs;
    MasterJSON service{theirs, ""};
    vextest::FakeConnection connection;
    EXPECT_THROW(connection.setMasterJSON(&mine, &service), TALVERON::ExceptionLog);
    EXPECT_EQ(connection.getMasterJSON(), nullptr);
}

}  // namespace
