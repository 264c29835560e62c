// Read requests of stored runs per client token: POST /measure bodies, the
// read job and its thread (newest request only, idle end, logout, restart),
// the purge of ended jobs and message 958, on runs recorded through the
// insert thread into a real SQLite file.

#include "MeasureDatabaseFixture.h"

#include "ExceptionLog.h"
#include "FakeRequest.h"
#include "JV_DatabaseMeasureRequest.h"
#include "LogCapture.h"

#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace measuretest;
using TALVERON::HighLevelCommunication::JV_DatabaseMeasureRequest;
using TALVERON::HighLevelCommunication::type_pClientRequestResponse;
using vextest::FakeRequest;
using Clock = std::chrono::steady_clock;

// An answer telegram the read thread sent: the token and the body.
struct Answer {
    std::string token;
    Json::Value body;
};

class ReadDb : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::bNoReadRequests;
    using JV_DatabaseMeasure::mtxCheckStatus;
    using JV_DatabaseMeasure::mtxOpenClose;
    using JV_DatabaseMeasure::u32ReadWaitCount;
    using JV_DatabaseMeasure::u32ReadWaitMillis;
    using JV_DatabaseMeasure::vCloseConnection;
    // The read threads make virtual calls: they end before this class goes.
    ~ReadDb() override { vEndReadRequests(); }

    // Thread and send state of the token's job; 0 without a job.
    int threadState(const std::string& token) { return field(token, &JV_DatabaseMeasureRequest::threadState); }
    int sendState(const std::string& token) { return field(token, &JV_DatabaseMeasureRequest::sendState); }
    std::size_t jobs() {
        boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
        return measureRequests.size();
    }
    JV_DatabaseMeasureRequest* job(const std::string& token) {
        boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
        auto found = measureRequests.find(token);
        return found == measureRequests.end() ? nullptr : found->second;
    }

    std::function<void(std::string&, type_pTelegram&)> sink;  // set before the first request
    std::atomic<int> failingStarts{0};                      // starts that fail before a thread runs
    std::atomic<int> lingerMillis{0};                       // a thread's time after its body
    std::atomic<int> threadsDone{0};                        // lingering threads that returned

protected:
    void vStartReadThread(JV_DatabaseMeasureRequest& job) override {
        job.telegramSink = sink;
        if (failingStarts > 0) {
            --failingStarts;
            throw boost::thread_resource_error(EAGAIN, "no thread for the test");
        }
        const int linger = lingerMillis;
        if (linger == 0) return JV_DatabaseMeasure::vStartReadThread(job);
        JV_DatabaseMeasureRequest* p = &job;
        job.thread = std::make_unique<boost::thread>([this, p, linger] {
            handleMeasureThread(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(linger));
            ++threadsDone;
        });
    }

private:
    int field(const std::string& token, std::atomic<int> JV_DatabaseMeasureRequest::*member) {
        boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
        auto found = measureRequests.find(token);
        return found == measureRequests.end() ? 0 : (found->second->*member).load();
    }
};

// The body of a read request of that "VAL" (JSON text).
std::string readBody(const std::string& val) {
    return R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":"$.MEM.MTAB"},"VAL":)" + val + "}]}}}";
}
std::string readOf(SQLInt id) { return readBody(R"({"ID":)" + std::to_string(id) + R"(,"LOW":0,"UP":1e15})"); }

int messageNumber(const std::string& body) {
    Json::Value root;
    if (!JSON::parse(body, root) || !root.isObject()) return -1;
    const Json::Value& m = root["INST"]["MSG"]["VAL"][0];
    return m.isObject() ? m["NR"].asInt() : -1;
}

class ReadRequests : public MeasureDatabaseFixture<ReadDb> {
protected:
    void SetUp() override {
        db->sink = [this](std::string& token, type_pTelegram& t) {
            std::lock_guard<std::mutex> lock(mtx);
            answers.push_back({token, t->getRootValue()});
            cv.notify_all();
        };
        openDb();
    }

    // One finished run of channel "A1" with two rows: 4 answer telegrams
    // (minimum, maximum, two graph rows).
    SQLInt run(double first = 1.0) {
        return recordRun({"A1"}, {{6000.0, {Json::Value(first)}}, {7000.0, {Json::Value(first + 1)}}});
    }

    // POST /measure with the token; the answer body once the call returns
    // (the request must be finished by then).
    std::string post(const std::string& body, const std::string& token = "77") {
        FakeRequest fake("POST", "/measure", "TOKN=" + token, body);
        type_pClientRequestResponse request = fake.take();
        db->measure(request);
        EXPECT_TRUE(fake.finished()) << body;
        return fake.body();
    }

    // The measure ids ("ID" of the first value object) of the answers to the token.
    std::vector<SQLInt> answeredIds(const std::string& token = "77") {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<SQLInt> ids;
        for (const Answer& a : answers)
            if (a.token == token) ids.push_back(a.body["INST"]["SET"]["MEM"][0]["ID"].asInt64());
        return ids;
    }
    std::size_t answersFor(SQLInt id, const std::string& token = "77") {
        std::size_t n = 0;
        for (SQLInt answered : answeredIds(token)) n += answered == id ? 1 : 0;
        return n;
    }
    // True once `count` answers to the run have come (four per answered
    // request), within `limit`.
    bool answered(SQLInt id, std::size_t count = 4, const std::string& token = "77",
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = Clock::now() + limit;
        while (answersFor(id, token) < count) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<Answer> answers;  // under mtx
};

TEST_F(ReadRequests, OnlyTheNewestOfThreeQueuedRequestsIsAnswered) {
    const SQLInt first = run(1.0), second = run(10.0), third = run(100.0);
    {
        // The thread's first step opens the database: it waits here.
        boost::lock_guard<boost::recursive_mutex> hold(db->mtxOpenClose);
        for (SQLInt id : {first, second, third}) EXPECT_EQ(post(readOf(id)), "");
        EXPECT_EQ(db->jobs(), 1u);
    }
    ASSERT_TRUE(answered(third));
    ASSERT_TRUE(eventually([&] { return db->sendState("77") == JV_DatabaseMeasureRequest::eSendIdle; }));
    const std::vector<SQLInt> ids = answeredIds();
    EXPECT_EQ(ids, std::vector<SQLInt>(4, third));
    EXPECT_EQ(db->jobs(), 1u);
}

TEST_F(ReadRequests, AJobWithoutRequestsEndsAfterItsCountedWaitsAndIsPurged) {
    vextest::LogCapture log;
    db->u32ReadWaitMillis = 5;  // 120 waits: 600 ms
    const SQLInt id = run();
    const auto sent = Clock::now();
    EXPECT_EQ(post(readOf(id)), "");
    ASSERT_TRUE(answered(id));
    ASSERT_TRUE(eventually([&] { return db->threadState("77") == JV_DatabaseMeasure::eStateStopped; }));
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(600));
    ASSERT_TRUE(eventually([&] { return log.contains("MeasureThread ends "); }));

    // Only a full status check destroys the ended job.
    EXPECT_EQ(db->jobs(), 1u);
    db->checkStatus();
    EXPECT_TRUE(db->bNoReadRequests());

    EXPECT_EQ(post(readOf(id)), "");
    EXPECT_TRUE(answered(id, 8)) << "a new job answers";
}

TEST_F(ReadRequests, LogoutWhileTheThreadWaitsEndsItAndALaterLoginGetsANewJob) {
    const SQLInt id = run();
    EXPECT_EQ(post(readOf(id), "77"), "");
    ASSERT_TRUE(answered(id, 4, "77"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // in its 500 ms wait
    JV_DatabaseMeasureRequest* before = db->job("77");
    ASSERT_NE(before, nullptr);

    std::string token = "77";
    const auto start = Clock::now();
    db->interruptMeasureThread(token);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400)) << "the wait is interrupted";
    EXPECT_TRUE(db->bNoReadRequests());
    std::string unknown = "unknown";
    db->interruptMeasureThread(unknown);

    EXPECT_EQ(post(readOf(id), "78"), "");
    EXPECT_TRUE(answered(id, 4, "78"));
    EXPECT_EQ(db->jobs(), 1u);
    EXPECT_EQ(db->threadState("77"), 0);
}

// A restart replaces a thread that has ended: that thread is joined before
// the request returns, never left running on its own.
TEST_F(ReadRequests, ARestartJoinsTheEndedThread) {
    db->u32ReadWaitMillis = 20;
    db->u32ReadWaitCount = 1;
    db->lingerMillis = 300;
    const SQLInt id = run();
    EXPECT_EQ(post(readOf(id)), "");
    ASSERT_TRUE(answered(id));
    ASSERT_TRUE(eventually([&] { return db->threadState("77") == JV_DatabaseMeasure::eStateStopped; }));
    EXPECT_EQ(db->threadsDone, 0);

    EXPECT_EQ(post(readOf(id)), "");
    EXPECT_EQ(db->threadsDone, 1) << "the ended thread was not joined";
    EXPECT_TRUE(answered(id, 8));
}

// The thread's last wait: a request queued during it is served, by the
// same thread or a new one, never dropped with the ending thread.
TEST_F(ReadRequests, ARequestQueuedDuringTheLastWaitIsServed) {
    db->u32ReadWaitMillis = 1500;
    db->u32ReadWaitCount = 1;
    const SQLInt first = run(1.0), second = run(10.0);
    EXPECT_EQ(post(readOf(first)), "");
    ASSERT_TRUE(answered(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in the wait
    EXPECT_EQ(post(readOf(second)), "");
    EXPECT_TRUE(answered(second, 4, "77", std::chrono::seconds(5)));
}

TEST_F(ReadRequests, AJobWhoseThreadFailedToStartIsStartedByTheNextRequest) {
    const SQLInt id = run();
    db->failingStarts = 1;
    FakeRequest fake("POST", "/measure", "TOKN=77", readOf(id));
    type_pClientRequestResponse request = fake.take();
    try {
        db->measure(request);
        ADD_FAILURE() << "a failed start is reported";
    } catch (ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "JV_DatabaseMeasure::measure() failed");
        EXPECT_EQ(e.cause(), "JV_DatabaseMeasure::sendStoredMeasure() failed");
    }
    EXPECT_TRUE(fake.finished());

    EXPECT_EQ(post(readOf(id)), "");
    EXPECT_TRUE(answered(id, 4, "77", std::chrono::seconds(5)));
    EXPECT_EQ(db->jobs(), 1u);
}

TEST_F(ReadRequests, MeasureIdsAreTakenOnlyAs64BitIntegers) {
    const struct {
        const char* val;
        int message;  // -1: empty answer
    } cases[] = {
        {R"({"ID":null})", -1},
        {R"({"LOW":0})", -1},
        {R"({"ID":-1})", -1},
        {R"({"ID":-9223372036854775808})", -1},
        {R"({"ID":1.5})", 1043},
        {R"({"ID":"3"})", 1043},
        {R"({"ID":true})", 1043},
        {R"({"ID":9223372036854775808})", 1043},
        {R"({"ID":1e300})", 1043},
        {R"({"ID":[3]})", 1043},
        {"5", 1043},
    };
    for (const auto& c : cases) {
        const std::string answer = post(readBody(c.val));
        if (c.message < 0) {
            EXPECT_EQ(answer, "") << c.val;
        } else {
            EXPECT_EQ(messageNumber(answer), c.message) << c.val << ": " << answer;
        }
        EXPECT_EQ(db->jobs(), 0u) << c.val;
    }
}

// Above 2^53 a double no longer holds every integer: the thread must read
// the id it was given.
TEST_F(ReadRequests, TheThreadReadsTheMeasureIdAsA64BitInteger) {
    const SQLInt id = run();
    const SQLInt large = (SQLInt(1) << 53) + 1;
    {
        SQLite file(measureFile());
        file.openConnection();
        file.executeStm("UPDATE " + std::string(JV_DatabaseMeasure::kCollectionTable) +
                        " SET NCollectionID = " + std::to_string(large) + " WHERE NCollectionID = " +
                        std::to_string(id));
        file.executeStm("UPDATE " + std::string(JV_DatabaseMeasure::kElementTable) + " SET NRefID = " +
                        std::to_string(large) + " WHERE NType = 2 AND NRefID = " + std::to_string(id));
    }
    EXPECT_EQ(post(readOf(large)), "");
    EXPECT_TRUE(answered(id, 4, "77", std::chrono::seconds(5))) << "the rows still carry the old id";
    EXPECT_EQ(messages(1011), 0u);
}

TEST_F(ReadRequests, BodiesWithoutAReadOrADeleteAreAnswered1043) {
    const char* const bodies[] = {
        "",
        "{",
        "[1]",
        R"({"INST":5})",
        R"({"INST":{}})",
        R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":"$.MEM.RING"},"VAL":{"ID":1}}]}}})",
        R"({"INST":{"GET":{"VAL":[{"DEST":{"PATH":"$.MEM.MTAB"}}]}}})",
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.MEM.MTAB"},"MODE":0,"VAL":{"ID":1}}]}}})",
    };
    for (const char* body : bodies) {
        EXPECT_EQ(messageNumber(post(body)), 1043) << body;
        EXPECT_EQ(db->jobs(), 0u) << body;
    }
}

TEST_F(ReadRequests, AMeasureWithoutElementGives1011AndTheThreadAnswersTheNext) {
    const SQLInt id = run();
    EXPECT_EQ(post(readOf(id + 1000)), "");
    waitForMessage(1011);
    const Raised m = message(1011);
    EXPECT_EQ(m.first, 2);
    EXPECT_EQ(m.destination, 34);
    EXPECT_EQ(m.body["TXT"].asString(), "Measure not loaded");
    EXPECT_TRUE(answeredIds().empty());

    EXPECT_EQ(post(readOf(id)), "");
    EXPECT_TRUE(answered(id));
    EXPECT_EQ(db->jobs(), 1u);
}

// A status check while a job sends shows 958; once it is idle, nothing.
TEST_F(ReadRequests, TheStatusCheckShows958WhileAJobSends) {
    const SQLInt id = run();
    std::mutex gate;
    std::condition_variable gateCv;
    bool inAnswer = false;
    bool release = false;
    auto record = db->sink;
    db->sink = [&](std::string& token, type_pTelegram& t) {
        {
            std::unique_lock<std::mutex> lock(gate);
            inAnswer = true;
            gateCv.notify_all();
            gateCv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        }
        record(token, t);
    };
    EXPECT_EQ(post(readOf(id)), "");
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(gateCv.wait_for(lock, std::chrono::seconds(20), [&] { return inAnswer; }));
    }
    const std::size_t before = messages(958);  // the thread's own check may have shown one
    db->checkStatus();
    EXPECT_EQ(messages(958), before + 1);
    {
        std::lock_guard<std::mutex> lock(gate);
        release = true;
        gateCv.notify_all();
    }
    ASSERT_TRUE(answered(id));
    ASSERT_TRUE(eventually([&] { return db->sendState("77") == JV_DatabaseMeasureRequest::eSendIdle; }));
    const Raised m = message(958);
    EXPECT_EQ(m.first, 2);
    EXPECT_EQ(m.destination, 2);
    EXPECT_EQ(m.body["TXT"].asString(), "Send Measure Values");
    EXPECT_EQ(m.body["TOUT"].asInt(), 20000);

    const std::size_t sent = messages(958);
    db->checkStatus();
    EXPECT_EQ(messages(958), sent);
    EXPECT_EQ(db->jobs(), 1u) << "a running job is kept";
}

// Logout takes the job out of the map and joins its thread after letting
// the map go: a thread held inside the status check does not hold up others.
TEST_F(ReadRequests, LogoutJoinsTheThreadWithTheMapFree) {
    const SQLInt id = run();
    std::future<bool> other;
    std::thread logout;
    {
        boost::lock_guard<boost::mutex> hold(db->mtxCheckStatus);
        EXPECT_EQ(post(readOf(id)), "");
        const bool inCheck =
            eventually([&] { return db->sendState("77") == JV_DatabaseMeasureRequest::eSendValues; });
        EXPECT_TRUE(inCheck) << "the thread reaches the status check";
        if (inCheck) {
            logout = std::thread([this] {
                std::string token = "77";
                db->interruptMeasureThread(token);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the logout takes the job out
            other = std::async(std::launch::async, [this] { return db->bNoReadRequests(); });
            EXPECT_EQ(other.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "map held while joining";
        }
    }
    if (logout.joinable()) logout.join();
    if (other.valid()) {
        EXPECT_TRUE(other.get());
    }
    EXPECT_TRUE(db->bNoReadRequests());
}

// Clients logging in, reading and logging out while the watchdog ticks: the
// map is shared only under its lock.
TEST_F(ReadRequests, RequestsAndLogoutsOfSeveralTokensBesideTheStatusCheck) {
    const SQLInt id = run();
    db->setDatabaseOpenExternNeeded(true);  // no idle close between two clients
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread watchdog([&] {
        while (!stop) {
            try {
                db->checkStatus();
            } catch (std::exception&) {
                ++failures;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                std::string token = std::to_string(100 + c);
                try {
                    FakeRequest fake("POST", "/measure", "TOKN=" + token, readOf(id));
                    type_pClientRequestResponse request = fake.take();
                    db->measure(request);
                    if (!fake.finished()) ++failures;
                    db->interruptMeasureThread(token);
                } catch (std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : clients) t.join();
    stop = true;
    watchdog.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(db->bNoReadRequests());
}

// A thread holding the connection across a close finds it closed: 1011,
// nothing sent.
TEST_F(ReadRequests, AConnectionClosedUnderTheThreadGives1011) {
    const SQLInt id = run();
    {
        boost::lock_guard<boost::mutex> hold(db->mtxCheckStatus);
        EXPECT_EQ(post(readOf(id)), "");
        ASSERT_TRUE(eventually([&] { return db->sendState("77") == JV_DatabaseMeasureRequest::eSendValues; }));
        // Closed from a thread of its own: the status check's lock is not
        // taken before the open/close lock anywhere else.
        std::thread closer([this] { db->vCloseConnection(); });
        closer.join();
    }
    waitForMessage(1011);
    EXPECT_TRUE(answeredIds().empty());
}

}  // namespace
