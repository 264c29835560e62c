// Deletion of stored runs through the delete thread: which requests delete
// which runs, when the file is replaced by its master copy, the recording
// run, one thread at a time, the messages and the start/stop lock (AUT), on
// runs recorded through the insert thread.

#include "MeasureDatabaseFixture.h"

#include "FakeRequest.h"

#include <boost/signals2/connection.hpp>
#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace measuretest;
using TALVERON::HighLevelCommunication::type_pClientRequestResponse;

namespace {

const char* const kAutPath = "$.SERV.FCT.STST.INP.AUT";

class Probe : public JV_DatabaseMeasure {
public:
    using JV_DatabaseMeasure::mtxOpenClose;
    std::int32_t deleteThreadState() const { return i32DeleteThreadState.load(); }
    void setMasterFile(const std::string& file) { strMasterFile = file; }
};

// The body of a delete request naming `ids`.
std::string deleteBody(const Json::Value& ids, const char* path = "$.MEM.MTAB") {
    Json::Value entry;
    entry["DEST"]["PATH"] = path;
    entry["MODE"] = 0;
    entry["VAL"]["ID"] = ids;
    Json::Value body;
    body["INST"]["DEL"]["VAL"].append(entry);
    return JSON::toText(body, JSON::TextMode::FastWriter);
}

// "{0},{2}" with the run ids put in.
std::string idText(std::string pattern, const std::vector<SQLInt>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        for (std::size_t at = pattern.find(mark); at != std::string::npos; at = pattern.find(mark))
            pattern.replace(at, mark.size(), std::to_string(ids[i]));
    }
    return pattern;
}

// The message number of an answer body; 0 for an empty body.
int answerNumber(const std::string& body) {
    if (body.empty()) return 0;
    return json(body.c_str())["INST"]["MSG"]["VAL"][0]["NR"].asInt();
}

class Deleting : public MeasureDatabaseFixture<Probe> {
protected:
    Deleting() {
        // 0x80000005: the start/stop input's lock bit and two rights.
        master.getRootValue()["SERV"]["FCT"]["STST"]["INP"]["AUT"] = Json::UInt(0x80000005u);
    }

    // Finished runs of two and three rows in turn.
    std::vector<SQLInt> recordRuns(std::size_t count) {
        std::vector<SQLInt> ids;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<RunEntry> entries;
            for (std::size_t row = 0; row < 2 + i % 2; ++row)
                entries.push_back({double(row + 1), {Json::Value(std::to_string(row)), Json::Value("7")}});
            ids.push_back(recordRun({"a", "b"}, entries, 1000.0 * double(i + 1), 1000.0 * double(i + 1) + 500));
        }
        return ids;
    }

    // POST /measure with the body, handed to deleteStoredMeasure; the answer.
    std::string requestDelete(const std::string& body) {
        vextest::FakeRequest fake("POST", "/measure", "TOKN=17", body);
        type_pClientRequestResponse request = fake.take();
        Telegram telegram;
        std::string text = body;
        EXPECT_TRUE(telegram.setRepresentation(text));
        db->deleteStoredMeasure(request, telegram);
        EXPECT_TRUE(fake.finished());
        return fake.body();
    }

    // Waits until the delete thread has ended (its last step).
    void waitForDeleteEnd() {
        waitUntil([this] { return db->deleteThreadState() == JV_DatabaseMeasure::eStateStopped; }, "delete end");
    }

    std::size_t raisedCount() {
        std::lock_guard<std::mutex> lock(mtx);
        return raised.size();
    }
    // The AUT values set from the index on.
    std::vector<std::string> autValues(std::size_t from = 0) {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<std::string> found;
        for (std::size_t i = from; i < raised.size(); ++i) {
            for (const Json::Value& e : raised[i].body["INST"]["SET"]["VAL"])
                if (e["DEST"]["PATH"].asString() == kAutPath) found.push_back(e["VAL"].asString());
        }
        return found;
    }
    // The run lists sent from the index on, each as its ids.
    std::vector<std::vector<SQLInt>> listsSent(std::size_t from) {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<std::vector<SQLInt>> lists;
        for (std::size_t i = from; i < raised.size(); ++i) {
            const Json::Value& body = raised[i].body["INST"];
            bool isList = false;
            for (const Json::Value& e : body["DEL"]["VAL"]) isList = isList || e["DEST"]["PATH"] == "$.MEM.MTAB[]";
            if (!isList) continue;
            lists.emplace_back();
            for (const Json::Value& e : body["SET"]["VAL"]) lists.back().push_back(e["VAL"]["ID"].asInt64());
        }
        return lists;
    }
    // Text of the first message of the number, from the index on; "" when none.
    std::string messageText(int number, std::size_t from = 0) {
        std::lock_guard<std::mutex> lock(mtx);
        for (std::size_t i = from; i < raised.size(); ++i) {
            for (const Json::Value& m : raised[i].body["INST"]["MSG"]["VAL"])
                if (m["NR"].asInt() == number) return m["TXT"].asString();
        }
        return std::string();
    }
    // Catalogue rows of a run, as "<table> <id column> <id>": its collection
    // row, its measure element, the elements below it, its server element,
    // their properties.
    std::vector<std::string> catalogueOf(SQLInt run) {
        std::vector<std::string> rows{std::string("zq_tbl_MEASURE_Collection NCollectionID ") + std::to_string(run)};
        const ResultSet measure = query("SELECT NElementID, NParentElementID FROM zq_tbl_MEASURE_Element "
                                        "WHERE NType = 2 AND NRefID = " + std::to_string(run));
        if (measure.empty()) return rows;
        const SQLInt element = measure.getInt(0, "NElementID");
        const SQLInt server = measure.getInt(0, "NParentElementID");
        const ResultSet linked = query("SELECT NElementID, NRefID FROM zq_tbl_MEASURE_Element WHERE NParentElementID = " +
                                       std::to_string(element) + " OR NElementID = " + std::to_string(server));
        rows.push_back("zq_tbl_MEASURE_Element NElementID " + std::to_string(element));
        for (std::size_t i = 0; i < linked.size(); ++i) {
            rows.push_back("zq_tbl_MEASURE_Element NElementID " + std::to_string(linked.getInt(i, "NElementID")));
            rows.push_back("zq_tbl_MEASURE_Property NPropertyID " + std::to_string(linked.getInt(i, "NRefID")));
        }
        return rows;
    }
    // Those of the rows still stored.
    std::vector<std::string> stillStored(const std::vector<std::string>& rows) {
        std::vector<std::string> found;
        for (const std::string& row : rows) {
            const std::size_t a = row.find(' ');
            const std::size_t b = row.find(' ', a + 1);
            const std::string sql = "SELECT count(*) AS N FROM " + row.substr(0, a) + " WHERE " +
                                    row.substr(a + 1, b - a - 1) + " = " + row.substr(b + 1);
            if (query(sql).getInt(0, "N") > 0) found.push_back(row);
        }
        return found;
    }
};

TEST_F(Deleting, OneOfThreeRunsGoesWithItsCatalogueAndValueTable) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(3);
    const std::string gone = valueTable(runs[1]);
    // Collection, measure element, three property elements and the server
    // element, with their four properties.
    const std::vector<std::string> catalogue = catalogueOf(runs[1]);
    ASSERT_EQ(catalogue.size(), 10u);
    ASSERT_EQ(stillStored(catalogue), catalogue);
    const std::size_t before = raisedCount();

    EXPECT_EQ(requestDelete(deleteBody(std::to_string(runs[1]))), "");
    waitForMessage(947);
    waitForDeleteEnd();

    EXPECT_EQ(storedRuns(), (std::vector<SQLInt>{runs[0], runs[2]}));
    EXPECT_EQ(stillStored(catalogue), std::vector<std::string>());
    EXPECT_FALSE(tablePresent(gone));
    EXPECT_EQ(stillStored(catalogueOf(runs[0])).size(), 10u);
    EXPECT_EQ(valueRowCount(valueTable(runs[0])), 2);
    EXPECT_EQ(valueRowCount(valueTable(runs[2])), 2);
    EXPECT_EQ(messageText(946, before), "Measure deleting");
    EXPECT_EQ(message(946).destination, 2);
    EXPECT_EQ(messageText(947, before), "Measures deleted");
    EXPECT_EQ(message(947).destination, 2);
    EXPECT_EQ(messages(1044), 0u);
    const std::vector<std::vector<SQLInt>> lists = listsSent(before);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], (std::vector<SQLInt>{runs[0], runs[2]}));
    EXPECT_EQ(autValues(before), (std::vector<std::string>{"-2147483648", "-2147483643"}));
}

// Which runs a request deletes, and when the whole file is replaced. Ids as
// "{n}", the n-th recorded run.
struct Case {
    const char* name;
    std::size_t runs;       // recorded before
    Json::Value ids;        // "ID" of the request (pattern when a text)
    std::set<int> kept;     // indexes of the runs left
    bool reset;             // replaced by the master copy
    bool refused;           // 1044, no 947, nothing deleted
};

class DeleteRequests : public Deleting, public ::testing::WithParamInterface<Case> {};

TEST_P(DeleteRequests, DeleteExactlyTheNamedRuns) {
    const Case& c = GetParam();
    openDb();
    const std::vector<SQLInt> runs = recordRuns(c.runs);
    const std::size_t before = raisedCount();
    const Json::Value ids = c.ids.isString() ? Json::Value(idText(c.ids.asString(), runs)) : c.ids;
    query("CREATE TABLE marker (x)");  // only in the working file

    EXPECT_EQ(requestDelete(deleteBody(ids)), "");
    waitForDeleteEnd();

    std::vector<SQLInt> kept;
    for (int i : c.kept) kept.push_back(runs[i]);
    EXPECT_EQ(storedRuns(), kept);
    for (SQLInt id : kept) EXPECT_GE(valueRowCount(valueTable(id)), 2) << id;
    EXPECT_EQ(tablePresent("marker"), !c.reset);
    EXPECT_EQ(messages(947), c.refused ? 0u : 1u);
    EXPECT_EQ(messageText(1044, before), c.refused ? "Measures not deleted" : "");
    // The start/stop lock is lifted again on every path.
    EXPECT_EQ(autValues(before), (std::vector<std::string>{"-2147483648", "-2147483643"}));
    EXPECT_TRUE(db->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Ids, DeleteRequests,
    ::testing::Values(Case{"one", 3, "{1}", {0, 2}, false, false},
                      Case{"twoWithEmptyPieces", 3, "{0},,{2}", {1}, false, false},
                      Case{"trailingComma", 3, "{2},", {0, 1}, false, false},
                      Case{"allInOtherOrder", 3, "{2},{0},{1}", {}, true, false},
                      Case{"allWithARepeat", 3, "{2},{0},{1},{0}", {}, true, false},
                      Case{"allButOneAndARepeat", 3, "{0},{1},{1}", {2}, false, false},
                      Case{"sameCountOtherIds", 3, "{0},{1},99999", {0, 1, 2}, false, true},
                      Case{"unknownId", 3, "99999", {0, 1, 2}, false, true},
                      Case{"notANumber", 3, "x", {0, 1, 2}, false, true},
                      Case{"goodIdBeforeAJunkOne", 3, "{0},x", {0, 1, 2}, false, true},
                      Case{"negative", 3, "-1", {0, 1, 2}, false, true},
                      Case{"blank", 3, "{0}, {1}", {0, 1, 2}, false, true},
                      Case{"beyond64Bits", 3, "99999999999999999999", {0, 1, 2}, false, true},
                      Case{"numberNotText", 3, Json::Value(1), {0, 1, 2}, false, true},
                      Case{"emptyTextWithOneRun", 1, "", {0}, false, true},
                      Case{"emptyTextWithoutRuns", 0, "", {}, true, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(Deleting, ResetReplacesTheFileByTheMasterCopy) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    // Something only the working file holds.
    query("CREATE TABLE marker (x)");
    EXPECT_EQ(requestDelete(deleteBody(idText("{0},{1}", runs))), "");
    waitForMessage(947);
    waitForDeleteEnd();
    EXPECT_FALSE(tablePresent("marker"));
    EXPECT_TRUE(storedRuns().empty());
    // The insert thread records into the new file.
    const SQLInt next = recordRun({"a"}, {{1, {Json::Value("1")}}});
    EXPECT_EQ(valueRowCount(valueTable(next)), 1);
}

// An open on another thread while the file is replaced waits for the reset
// and then works on the new file, never on the replaced one.
TEST_F(Deleting, OpenDuringTheResetWaitsForIt) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    std::promise<void> closed;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> armed{true};
    const std::thread::id testThread = std::this_thread::get_id();
    // Holds the delete thread right after it has closed the connection.
    const boost::signals2::scoped_connection slot = db->sigTelegram.connect([&](type_pTelegram& t) {
        if (std::this_thread::get_id() == testThread) return;
        for (const Json::Value& m : t->getRootValue()["INST"]["MSG"]["VAL"]) {
            if (m["NR"].asInt() == 997 && armed.exchange(false)) {
                closed.set_value();
                gate.wait();
            }
        }
    });
    EXPECT_EQ(requestDelete(deleteBody(idText("{0},{1}", runs))), "");
    ASSERT_EQ(closed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::future<void> opener = std::async(std::launch::async, [this] { db->open(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the opener waits for the lock
    EXPECT_EQ(opener.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    opener.get();
    waitForMessage(947);
    waitForDeleteEnd();
    EXPECT_TRUE(storedRuns().empty());
    // The insert thread writes into the file on disk.
    const SQLInt next = recordRun({"a"}, {{1, {Json::Value("1")}}});
    EXPECT_EQ(valueRowCount(valueTable(next)), 1);
}

// The running run is no stored run yet: never deleted, and the file is not
// replaced under it, whatever the request names.
TEST_F(Deleting, RecordingRunIsNeverDeleted) {
    struct Request {
        const char* name;
        const char* ids;
        std::size_t finishedLeft;
        bool refused;
    };
    const std::vector<Request> requests{
        {"the recording run", "{2}", 2, true},
        {"all runs", "{0},{1},{2}", 2, true},
        {"all finished runs", "{0},{1}", 0, false},
    };
    openDb();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].name);
        std::vector<SQLInt> runs = recordRuns(2);
        startRun(json(R"(["a"])"), messages(945) + 1);
        runs.push_back(runningRun());
        clock->advance(kWriteCycle + 1);
        send(values(json(R"([{"DU":[1],"a":["1"]}])")));
        sync();
        const std::size_t before = raisedCount();

        EXPECT_EQ(requestDelete(deleteBody(idText(requests[i].ids, runs))), "");
        waitForDeleteEnd();

        EXPECT_EQ(messageText(1044, before).empty(), !requests[i].refused);
        EXPECT_EQ(storedRuns().size(), requests[i].finishedLeft + 1);
        // Still recording into its own table.
        EXPECT_EQ(runningRun(), runs[2]);
        clock->advance(kWriteCycle + 1);
        send(values(json(R"([{"DU":[2],"a":["2"]}])")));
        stopRun(9000.0);
        EXPECT_EQ(valueRowCount(valueTable(runs[2])), 2);
        // Clean slate for the next request.
        const std::vector<SQLInt> left = storedRuns();
        std::string all;
        for (SQLInt id : left) all += (all.empty() ? "" : ",") + std::to_string(id);
        requestDelete(deleteBody(all));
        waitForDeleteEnd();
        ASSERT_TRUE(storedRuns().empty());
    }
}

// While one delete runs (held at the open/close lock), a further request is
// answered 946 and starts nothing; once it has ended, the next one starts.
TEST_F(Deleting, SecondDeleteWhileOneRuns) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    const std::size_t before = raisedCount();
    {
        boost::lock_guard<boost::recursive_mutex> hold(db->mtxOpenClose);
        EXPECT_EQ(requestDelete(deleteBody(std::to_string(runs[0]))), "");
        const Json::Value running = json(requestDelete(deleteBody(std::to_string(runs[1]))).c_str());
        const Json::Value& m = running["INST"]["MSG"]["VAL"][0];
        EXPECT_EQ(m["NR"].asInt(), 946);
        EXPECT_EQ(m["TXT"].asString(), "Deleting is running");
    }
    waitForMessage(947);
    waitForDeleteEnd();
    EXPECT_EQ(autValues(before).size(), 2u);  // one thread
    EXPECT_EQ(storedRuns(), (std::vector<SQLInt>{runs[1]}));
    EXPECT_EQ(requestDelete(deleteBody(std::to_string(runs[1]))), "");
    waitForMessage(947, 2);
    waitForDeleteEnd();
    EXPECT_TRUE(storedRuns().empty());
}

// Requests from several clients at the same moment start one thread; the
// others are answered 946.
TEST_F(Deleting, RequestsAtOnceStartOneThread) {
    openDb();
    constexpr int kRounds = 20;
    constexpr int kClients = 8;
    std::size_t started = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::map<int, int> answers;
        {
            boost::lock_guard<boost::recursive_mutex> hold(db->mtxOpenClose);
            std::atomic<int> ready{0};
            std::vector<std::future<int>> clients;
            for (int i = 0; i < kClients; ++i) {
                clients.push_back(std::async(std::launch::async, [&] {
                    ++ready;
                    while (ready.load() < kClients) std::this_thread::yield();
                    return answerNumber(requestDelete(deleteBody("99999")));
                }));
            }
            for (auto& c : clients) ++answers[c.get()];
        }
        started += static_cast<std::size_t>(answers[0]);
        EXPECT_EQ(answers, (std::map<int, int>{{0, 1}, {946, kClients - 1}})) << "round " << round;
        waitUntil([&] { return messages(947) + messages(1044) >= started; }, "deletes ended");
        waitForDeleteEnd();
        if (HasFailure()) return;
    }
}

// A thread that has sent 947 but not yet lifted the start/stop lock still
// runs: a request then gets 946, and no second thread runs beside it.
TEST_F(Deleting, ThreadEndingKeepsTheNextDeleteOut) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> autSets{0};
    const boost::signals2::scoped_connection slot = db->sigTelegram.connect([&](type_pTelegram& t) {
        if (t->getInstructionValueRef(InstSet, kAutPath) != nullptr && ++autSets == 2) gate.wait();
    });
    EXPECT_EQ(requestDelete(deleteBody(std::to_string(runs[0]))), "");
    waitForMessage(947);
    waitUntil([&] { return autSets.load() == 2; }, "lock lifted");
    EXPECT_EQ(answerNumber(requestDelete(deleteBody(std::to_string(runs[1])))), 946);
    release.set_value();
    waitForDeleteEnd();
    EXPECT_EQ(autSets.load(), 2);
    EXPECT_EQ(storedRuns(), (std::vector<SQLInt>{runs[1]}));
    EXPECT_EQ(requestDelete(deleteBody(std::to_string(runs[1]))), "");
    waitForMessage(947, 2);
    waitForDeleteEnd();
    EXPECT_TRUE(storedRuns().empty());
}

// The repair path passes no request and names the runs under "TABLE".
TEST_F(Deleting, RepairPathWithoutRequest) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    Json::Value body = json(deleteBody(std::to_string(runs[0]), "TABLE").c_str());
    body["INST"]["DEL"]["VAL"][1] = json(deleteBody("").c_str())["INST"]["DEL"]["VAL"][0];  // empty list ids
    Telegram telegram;
    telegram.getRootValue() = body;
    type_pClientRequestResponse none;
    db->deleteStoredMeasure(none, telegram);
    waitForMessage(947);
    waitForDeleteEnd();
    EXPECT_EQ(storedRuns(), (std::vector<SQLInt>{runs[1]}));
}

// AUT at the start keeps only its highest bit; the end sets the start's bits
// with what AUT holds then.
TEST_F(Deleting, StartStopLockWord) {
    const std::vector<std::pair<Json::Value, std::vector<std::string>>> cases{
        {Json::UInt(0x80000005u), {"-2147483648", "-2147483643"}},
        {Json::Int(-2147483643), {"-2147483648", "-2147483643"}},
        {Json::Value("-2147483643"), {"-2147483648", "-2147483643"}},
        {Json::Int(0x7fffffff), {"0", "2147483647"}},
        {Json::Value(), {"0", "0"}},
    };
    openDb();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first.toStyledString());
        {
            std::lock_guard<std::mutex> lock(master.getMutex());
            master.getRootValue()["SERV"]["FCT"]["STST"]["INP"]["AUT"] = cases[i].first;
        }
        const std::size_t before = raisedCount();
        requestDelete(deleteBody(""));  // no runs: the reset
        waitForMessage(947, i + 1);
        waitForDeleteEnd();
        EXPECT_EQ(autValues(before), cases[i].second);
    }
}

// A failing reset (no master copy) keeps the file open with its runs, tells
// the clients and lifts the start/stop lock.
TEST_F(Deleting, FailedResetIsReportedAndKeepsTheFile) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    db->setMasterFile(root + "/absent/measurements.db");
    const std::size_t before = raisedCount();
    EXPECT_EQ(requestDelete(deleteBody(idText("{0},{1}", runs))), "");
    waitForMessage(1044);
    waitForDeleteEnd();
    const Raised failed = message(1044);
    EXPECT_EQ(failed.first, 2);
    EXPECT_EQ(failed.destination, 2);
    EXPECT_EQ(failed.body["TXT"].asString(), "Measures not deleted");
    EXPECT_EQ(messages(947), 0u);
    EXPECT_EQ(autValues(before), (std::vector<std::string>{"-2147483648", "-2147483643"}));
    EXPECT_TRUE(db->isOpen());
    EXPECT_EQ(storedRuns(), runs);
}

// A close joins the delete thread while that thread opens the database
// again (which ends ended delete threads): neither waits for the other.
TEST_F(Deleting, CloseWhileTheDeleteThreadOpens) {
    openDb();
    const std::vector<SQLInt> runs = recordRuns(2);
    db->close();
    std::future<void> closing;
    {
        boost::lock_guard<boost::recursive_mutex> hold(db->mtxOpenClose);
        EXPECT_EQ(requestDelete(deleteBody(std::to_string(runs[0]))), "");
        closing = std::async(std::launch::async, [this] { db->close(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close is joining
    }
    if (closing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "close and delete thread wait for each other";
        std::abort();
    }
    closing.get();
    EXPECT_EQ(db->deleteThreadState(), JV_DatabaseMeasure::eStateStopped);
    EXPECT_EQ(messages(947) + messages(1044), 1u);
}

}  // namespace
