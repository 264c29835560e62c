// The read job's answers: the telegram of one answer, the graph's thinning,
// order and early stop, the minimum/maximum per channel, empty windows and a
// closed connection, on value tables in a real SQLite file; and the job's end.

#include "JV_DatabaseMeasureRequest.h"

#include "ClientList.h"
#include "ExceptionLog.h"
#include "JsonText.h"
#include "MeasureDatabaseFixture.h"
#include "Singleton.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/optional.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::HighLevelCommunication;

namespace {

constexpr Database::SQLInt kElement = 7;

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(JSON::parse(text, v)) << text;
    return v;
}

struct Answer {
    std::string token;
    int first = 0;
    int destination = 0;
    int third = 0;
    int level = 0;
    Json::Value body;
    const Json::Value& mem() const { return body["INST"]["SET"]["MEM"]; }
};

// Channel columns of one row: S<adr>_MIN, S<adr>_MAX as text, none for NULL.
struct Extremes {
    boost::optional<std::string> min;
    boost::optional<std::string> max;
};

// A value table laid out as the recording makes it (channels "1" and "2"),
// and a read job on it whose answers the test keeps.
class ReadJob : public ::testing::Test {
protected:
    ReadJob() : connection(std::make_shared<Database::SQLite>(dir.path() + "/values.db")) {
        connection->openConnection();
        connection->executeStm("CREATE TABLE zq_tbl_MEASURE_Value_7(SValue TEXT,NNumMeasures INTEGER,DTStart REAL,"
                               "DTEnd REAL,S1_MIN TEXT,S1_MAX TEXT,S2_MIN TEXT,S2_MAX TEXT)");
        job.token = "4711";
        job.database = connection;
        job.elementId = kElement;
        job.channels = {"1", "2"};
        job.maxRows = 100;
        job.telegramSink = [this](std::string& token, type_pTelegram& t) {
            answers.push_back({token, t->sdwFirstWord, t->sdwDestination, t->sdwThirdWord, t->sdwLevel,
                               static_cast<const Telegram&>(*t).getRootValue()});
            if (onAnswer) onAnswer();
        };
    }

    void addRow(double start, double end, const std::string& svalue, const std::vector<Extremes>& channels) {
        Database::InsertStatement ins;
        ins.setTable("zq_tbl_MEASURE_Value_7");
        ins.addColumn("SValue", svalue);
        ins.addColumn("NNumMeasures", Database::SQLInt(1));
        ins.addColumn("DTStart", start);
        ins.addColumn("DTEnd", end);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const std::string column = "S" + std::to_string(k + 1);
            ins.addColumn(column + "_MIN", channels[k].min ? boost::any(*channels[k].min) : boost::any());
            ins.addColumn(column + "_MAX", channels[k].max ? boost::any(*channels[k].max) : boost::any());
        }
        connection->insertStm(ins);
    }

    // Rows 1..count at DTStart = DTEnd = 1000 x row id, each one object that
    // names its row in "DU".
    void addNumberedRows(int count) {
        connection->beginTransaction();
        for (int i = 1; i <= count; ++i) {
            const std::string value = std::to_string(i);
            addRow(1000.0 * i, 1000.0 * i, "{\"1\":[" + value + "],\"DU\":[" + value + "]}\n",
                   {{value, value}, {value, value}});
        }
        connection->commitTransaction();
    }

    void request(const std::string& parameters) {
        std::string text = parameters;
        job.content.text = text;
        ASSERT_TRUE(job.content.json.setRepresentation(text)) << parameters;
    }

    // "DU"[0] of each answer's first object: the row or object it came from.
    std::vector<int> sentRows() const {
        std::vector<int> rows;
        for (const Answer& a : answers) rows.push_back(a.mem()[0]["DU"][0].asInt());
        return rows;
    }

    vextest::TempDir dir;
    std::shared_ptr<Database::SQLite> connection;
    JV_DatabaseMeasureRequest job;
    std::vector<Answer> answers;
    std::function<void()> onAnswer;
};

TEST_F(ReadJob, AnswerTelegramGoesToTheTokenWithItsWords) {
    std::string token = "4711";
    job.sendMeasureTelegram(token, "{\"DU\":[5],\"1\":[2.5]}\n,{\"DU\":[6],\"1\":[3]}\n");
    ASSERT_EQ(answers.size(), 1u);
    const Answer& a = answers[0];
    EXPECT_EQ(a.token, "4711");
    EXPECT_EQ(a.first, 2);
    EXPECT_EQ(a.destination, 2);
    EXPECT_EQ(a.third, 10);
    EXPECT_EQ(a.level, 20);
    EXPECT_EQ(a.body, json(R"({"INST":{"SET":{"MEM":[{"DU":[5],"1":[2.5]},{"DU":[6],"1":[3]}]}}})"));

    // Through the client list: a token no client holds receives nothing and is no error.
    job.telegramSink = nullptr;
    std::string nobody = "999";
    EXPECT_NO_THROW(job.sendMeasureTelegram(nobody, "{\"DU\":[5]}"));
    EXPECT_THROW(job.sendMeasureTelegram(nobody, "{\"DU\":"), ExceptionLog);
}

// Rows 1..stored all in the window; every step-th row id is sent.
TEST_F(ReadJob, GraphThinsByRowIdToAboutMaxRows) {
    struct Case {
        int stored;
        std::uint32_t maxRows;
        std::size_t sent;
        int firstRow;  // the smallest row id sent: the step
    };
    const Case cases[] = {
        {100, 100, 100, 1},  // count equal to maxRows: all rows
        {149, 100, 149, 1},  // 1.49 rounds down: step 1
        {150, 100, 75, 2},   // 1.5 rounds up: step 2
        {250, 100, 83, 3},   // 2.5 x maxRows: step 3
        {10, 0, 1, 10},      // maxRows 0 counts as 1: one row, no division by zero
        {10, 1, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored) + " maxRows " + std::to_string(c.maxRows));
        connection->executeStm("DELETE FROM zq_tbl_MEASURE_Value_7");  // row ids start at 1 again
        addNumberedRows(c.stored);
        answers.clear();
        job.maxRows = c.maxRows;
        request(R"({"ID":1,"LOW":0,"UP":1e12})");
        job.sendMeasureGraph();
        ASSERT_EQ(answers.size(), c.sent);
        const std::vector<int> rows = sentRows();
        EXPECT_EQ(rows.front(), c.firstRow);
        for (int row : rows) EXPECT_EQ(row % c.firstRow, 0) << row;
    }
}

TEST_F(ReadJob, GraphKeepsToTheWindowAndDircOneSendsNewestFirst) {
    addNumberedRows(10);
    struct Case {
        const char* parameters;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {R"({"ID":1,"LOW":3000,"UP":7000,"DIRC":1})", {7, 6, 5, 4, 3}},
        {R"({"ID":1,"LOW":3000,"UP":7000,"DIRC":0})", {3, 4, 5, 6, 7}},
        {R"({"ID":1,"LOW":3000,"UP":7000,"DIRC":2})", {3, 4, 5, 6, 7}},
        {R"({"ID":1,"LOW":3000,"UP":7000})", {3, 4, 5, 6, 7}},
        {R"({"ID":1,"LOW":10500,"UP":20000,"DIRC":1})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        answers.clear();
        request(c.parameters);
        job.sendMeasureGraph();
        EXPECT_EQ(sentRows(), c.rows);
    }
}

// Rows of several objects: the extremes of a channel sit in different
// objects than the first; channel 1's maximum also needs the numeric cast
// ("10" is below "9" as text).
class MultiObjectRows : public ReadJob {
protected:
    MultiObjectRows() {
        addRow(1000, 2000,
               "{\"1\":[5],\"2\":[50],\"DU\":[1000]}\n,{\"1\":[1],\"2\":[90],\"DU\":[1500]}\n,"
               "{\"1\":[3,4],\"2\":[70,null],\"DU\":[1800,2000]}\n",
               {{std::string("1"), std::string("5")}, {std::string("50"), std::string("90")}});
        addRow(3000, 4000,
               "{\"1\":[\"9\"],\"2\":[60],\"DU\":[3000]}\n,{\"1\":[2,\"10\"],\"2\":[\"-\",40],\"DU\":[3500,3600]}\n",
               {{std::string("2"), std::string("10")}, {std::string("40"), std::string("60")}});
    }
};

TEST_F(MultiObjectRows, MinMaxPerChannelCarryTheObjectHoldingTheExtreme) {
    request(R"({"ID":1,"LOW":0,"UP":5000})");
    job.sendMinMaxValues();
    ASSERT_EQ(answers.size(), 4u);
    struct Expected {
        int atr;
        int du;  // the object holding the extreme
    };
    const Expected expected[] = {{12, 1500}, {11, 3500}, {12, 3500}, {11, 1500}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(answers[i].mem().size(), 1u);
        const Json::Value& object = answers[i].mem()[0];
        EXPECT_EQ(object["ATR"].asInt(), expected[i].atr);
        EXPECT_EQ(object["DU"][0].asInt(), expected[i].du);
        EXPECT_EQ(answers[i].third, 10);
    }
    Json::Value withAtr = json(R"({"1":[2,"10"],"2":["-",40],"DU":[3500,3600],"ATR":11})");
    EXPECT_EQ(answers[1].mem()[0], withAtr) << "the object as stored, plus ATR";
}

TEST_F(MultiObjectRows, GraphRowCarriesAllItsObjects) {
    request(R"({"ID":1,"LOW":0,"UP":5000})");
    job.sendMeasureGraph();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].mem().size(), 3u);
    EXPECT_EQ(answers[1].mem().size(), 2u);
    EXPECT_EQ(answers[0].mem()[2]["DU"], json("[1800,2000]"));
}

TEST_F(MultiObjectRows, WindowWithoutValuesSendsNothing) {
    // Channel 2 has no value in the third row; a window holding only that
    // row gives channel 1 its two answers and channel 2 none.
    addRow(6000, 7000, "{\"1\":[8],\"2\":[null],\"DU\":[6000]}\n", {{std::string("8"), std::string("8")}, {}});
    struct Case {
        const char* parameters;
        std::vector<int> minMaxRows;
        std::size_t graphRows;
    };
    const Case cases[] = {
        {R"({"ID":1,"LOW":4500,"UP":5500})", {}, 0},            // no row in the window
        {R"({"ID":1})", {}, 0},                                 // LOW and UP read as 0
        {R"({"ID":1,"LOW":5000,"UP":8000})", {6000, 6000}, 1},  // channel 2 NULL in every row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        answers.clear();
        request(c.parameters);
        job.sendMinMaxValues();
        EXPECT_EQ(sentRows(), c.minMaxRows);
        answers.clear();
        job.sendMeasureGraph();
        EXPECT_EQ(answers.size(), c.graphRows);
    }
}

TEST_F(ReadJob, NewerRequestStopsTheAnswerInProgress) {
    addNumberedRows(10);
    request(R"({"ID":1,"LOW":0,"UP":1e12})");
    onAnswer = [this] {
        if (answers.size() != 3) return;
        JV_DatabaseMeasureRequestContent newer;
        newer.text = "{\"ID\":2}\n";
        job.requestQueue.enQueue(newer);
    };
    job.sendMeasureGraph();
    EXPECT_EQ(sentRows(), (std::vector<int>{1, 2, 3})) << "no row after the newer request";

    // Between channels: channel 1's two answers, then nothing.
    answers.clear();
    job.requestQueue.clear();
    onAnswer = [this] {
        if (answers.size() != 2) return;
        JV_DatabaseMeasureRequestContent newer;
        job.requestQueue.enQueue(newer);
    };
    job.sendMinMaxValues();
    EXPECT_EQ(answers.size(), 2u);

    // Queued before: nothing at all.
    answers.clear();
    job.sendMeasureGraph();
    job.sendMinMaxValues();
    EXPECT_TRUE(answers.empty());
}

TEST_F(ReadJob, ClosedOrMissingConnectionFailsWithItsText) {
    addNumberedRows(3);
    request(R"({"ID":1,"LOW":0,"UP":1e12})");
    struct Case {
        std::shared_ptr<Database::Database> database;
        bool minMax;
        const char* context;
        const char* cause;
    };
    auto closed = std::make_shared<Database::SQLite>(dir.path() + "/values.db");
    const Case cases[] = {
        {closed, true, "JV_DatabaseMeasureRequest::sendMinMaxValues() failed",
         "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value)"},
        {nullptr, true, "JV_DatabaseMeasureRequest::sendMinMaxValues() failed",
         "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value)"},
        {closed, false, "JV_DatabaseMeasure::sendMeasureTelegrams() failed",
         "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value 3)"},
        {nullptr, false, "JV_DatabaseMeasure::sendMeasureTelegrams() failed",
         "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        job.database = c.database;
        try {
            c.minMax ? job.sendMinMaxValues() : job.sendMeasureGraph();
            ADD_FAILURE() << "no failure";
        } catch (ExceptionLog& e) {
            EXPECT_STREQ(e.what(), c.context);
            EXPECT_EQ(e.cause(), c.cause);
        }
    }
    EXPECT_TRUE(answers.empty());

    // The maximum query has its own text.
    job.database = connection;
    job.channels = {"1"};
    onAnswer = [&] { job.database = closed; };
    try {
        job.sendMinMaxValues();
        ADD_FAILURE() << "no failure";
    } catch (ExceptionLog& e) {
        EXPECT_EQ(e.cause(), "(THIS IS NO ERROR) isConnectionOpen not open (select zq_tbl_measure_value 2)");
    }
    EXPECT_EQ(answers.size(), 1u) << "the minimum already sent stays sent";
}

TEST_F(ReadJob, BadParameterFailsInTheOperationsContext) {
    addNumberedRows(3);
    request(R"({"ID":1,"LOW":"early","UP":1e12})");
    EXPECT_THROW(job.sendMinMaxValues(), ExceptionLog);
    EXPECT_THROW(job.sendMeasureGraph(), ExceptionLog);
}

// Rows as the recording writes them: the second row aggregates three entries
// (no write interval passes between them), the channel columns hold the
// extremes as text.
class RecordedRun : public measuretest::MeasureDatabaseFixture<> {};

TEST_F(RecordedRun, MinMaxOfRecordedRowsCarryTheHoldingEntry) {
    openDb();
    startRun(json(R"(["T1","T2"])"));
    send(measuretest::values(json(R"([{"DU":[1000],"T1":[20.5],"T2":[7]}])")));
    sync();
    send(measuretest::values(json(R"([{"DU":[2000,2100],"T1":[21,25.5],"T2":[6,null]},
                                       {"DU":[2200],"T1":["19.25"],"T2":[9]},
                                       {"DU":[2300],"T1":[22],"T2":["-"]}])")));
    sync();
    stopRun(9000);
    const Database::SQLInt run = storedRuns().back();
    ASSERT_EQ(rows(run, "NNumMeasures").size(), 2u);
    ASSERT_EQ(rows(run, "NNumMeasures").getInt(1, "NNumMeasures"), 3);

    auto connection = std::make_shared<Database::SQLite>(measureFile());
    connection->openConnection();
    JV_DatabaseMeasureRequest job;
    job.token = "4711";
    job.database = connection;
    job.elementId = query("SELECT NElementID FROM zq_tbl_MEASURE_Element WHERE NType = 2 AND NRefID = " +
                          std::to_string(run)).getInt(0, "NElementID");
    job.channels = {"T1", "T2"};
    job.maxRows = 100;
    std::string parameters = "{\"ID\":" + std::to_string(run) + ",\"LOW\":0,\"UP\":1e12}";
    job.content.json.setRepresentation(parameters);
    std::vector<Json::Value> sent;
    job.telegramSink = [&](std::string&, type_pTelegram& t) {
        sent.push_back(static_cast<const Telegram&>(*t).getRootValue()["INST"]["SET"]["MEM"]);
    };

    job.sendMinMaxValues();
    ASSERT_EQ(sent.size(), 4u);
    const double holders[] = {2200, 2000, 2000, 2200};  // T1 19.25, 25.5; T2 6, 9
    const int atr[] = {12, 11, 12, 11};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(sent[i].size(), 1u);
        EXPECT_EQ(sent[i][0]["DU"][0].asDouble(), holders[i]);
        EXPECT_EQ(sent[i][0]["ATR"].asInt(), atr[i]);
        EXPECT_EQ(sent[i][0]["ID"].asInt64(), run);
    }

    sent.clear();
    job.sendMeasureGraph();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[1].size(), 3u) << "every entry of the aggregated row";
}

// The job's end: a waiting thread is interrupted and joined, also when the
// thread itself destroys its job; the client list reference is returned.
TEST(ReadJobLifetime, DestructorEndsTheThreadAndReleasesTheClientList) {
    const unsigned before = Singleton<ClientList>::getCount();
    std::atomic<bool> ended{false};
    {
        JV_DatabaseMeasureRequest job;
        EXPECT_EQ(Singleton<ClientList>::getCount(), before + 1);
        EXPECT_EQ(job.threadState.load(), 1000);
        EXPECT_EQ(job.sendState.load(), 1);
        job.thread = std::make_unique<boost::thread>([&] {
            try {
                boost::unique_lock<boost::mutex> lock(job.mtxRequestWake);
                for (;;) job.requestWake.wait(lock);
            } catch (boost::thread_interrupted&) {
                ended = true;
            }
        });
    }
    EXPECT_TRUE(ended) << "joined before the destructor returned";
    EXPECT_EQ(Singleton<ClientList>::getCount(), before);

    // Destroyed by its own thread: no join of itself, no failure.
    auto* own = new JV_DatabaseMeasureRequest;
    std::atomic<bool> destroyed{false};
    {
        boost::unique_lock<boost::mutex> lock(own->mtxRequestWake);
        own->thread = std::make_unique<boost::thread>([own, &destroyed] {
            { boost::unique_lock<boost::mutex> wait(own->mtxRequestWake); }
            delete own;
            destroyed = true;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!destroyed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Singleton<ClientList>::getCount(), before);
}

}  // namespace
