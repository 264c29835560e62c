// Memory read-out: the decoding of data lines and the value cache.
#include "MemV7Fixture.h"

#include "JSONObject.h"
#include "JsonText.h"

namespace {

using namespace memtest;

struct Line : Mem {
    // The lines of one read-out of device G; the last one is flushed too.
    Telegram* readOut(const Texts& rows, const std::string& G = "05", unsigned points = 3) {
        header(G, Mem::points(points));
        Telegram* tg = fresh();
        mem->uDecodeMem(G, lines(rows), tg, MemV7Service::DECMODE_LASTBLOCK, 0);
        mem->vWaitDecode();
        mem->vFlush(G, tg);
        return tg;
    }
    static std::string text(const Json::Value& v) { return TALVERON::JSON::toText(v); }
};

TEST_F(Line, ValuesOfOneLine) {
    clock->set(ms("01.02.2024 09:00:00"));
    Telegram* tg = readOut({"01.02.24;11:00:00;0;0;0", ";12:00:00;1,5;-;"});
    const Json::Value& e = entry(tg);
    EXPECT_EQ(text(e["M051_1"]), R"(["0","1.5"])");
    EXPECT_EQ(text(e["M052_1"]), R"(["0","-"])");
    EXPECT_EQ(text(e["M053_1"]), R"(["0",""])");
    EXPECT_EQ(e["DU"][1].asUInt64(), ms("01.02.2024 12:00:00"));
    EXPECT_EQ(mem->mcCache.u32MeasValuesAll, 4u) << "empty and \"-\" are not counted";

    log.mark();
    tg = readOut({"01.02.24;11:00:00;0;0", ";12:00:00;1,5;-;"}, "05", 2);
    EXPECT_TRUE(log.contains("MemV7: Error decode line: wrong Measidx 2 from G: 05"));
    EXPECT_EQ(text(entry(tg)["M051_1"]), R"(["0","1.5"])") << "fields before the extra one stay written";
}

TEST_F(Line, ValueTexts) {
    const struct {
        std::string field, stored;
        bool counted;
    } cases[] = {
        {"12,25", "12.25", true},
        {",5", "0.5", true},
        {"-3,0", "-3.0", true},
        {"7", "7", true},
        {"\"OK\"", "\"OK\"", true},
        {"\"20\xF8\x43\"", "\"20\xC2\xB0\x43\"", true},  // the instrument's degree sign
        {"-", "-", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Telegram* tg = readOut({"01.02.24;11:00:00;" + c.field}, "05", 1);
        EXPECT_EQ(entry(tg)["M051_1"][0], Json::Value(c.stored));
        EXPECT_EQ(mem->mcCache.u32MeasValuesAll, c.counted ? 1u : 0u);
    }
}

TEST_F(Line, TimeFractions) {
    const struct {
        std::string time, stamp;
    } cases[] = {
        {"12:00:00", "12:00:00.000"},
        {"12:00:00.5", "12:00:00.500"},
        {"12:00:00.25", "12:00:00.250"},
        {"12:00:00.125", "12:00:00.125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        Telegram* tg = readOut({"01.02.24;" + c.time + ";1"}, "05", 1);
        EXPECT_EQ(entry(tg)["DU"][0].asUInt64(), ms("01.02.2024 " + c.stamp));
    }
}

TEST_F(Line, DateField) {
    Telegram* tg = readOut({"01.02.24;12:00:00;1", ";12:00:01;2"}, "05", 1);
    EXPECT_TRUE(log.contains("MemV7: new date 01.02.2024 for G05"));
    EXPECT_EQ(entry(tg)["DU"][1].asUInt64(), ms("01.02.2024 12:00:01")) << "the date holds for later lines";

    for (const std::string bad : {"01.02.2024", "1.2.24", "01-02-24"}) {
        SCOPED_TRACE(bad);
        log.mark();
        tg = readOut({bad + ";12:00:00;1"}, "05", 1);
        EXPECT_TRUE(log.contains("MemV7: " + bad + " is not a date!"));
        EXPECT_FALSE(entry(tg).isMember("M051_1"));
    }
}

TEST_F(Line, WithoutADateTheCurrentUtcDateIsUsed) {
    clock->set(ms("03.04.2025 23:30:00"));
    Telegram* tg = readOut({";12:00:00;1"}, "05", 1);
    EXPECT_TRUE(log.contains("MemV7: No date in buffer, use current utc date"));
    EXPECT_EQ(entry(tg)["DU"][0].asUInt64(), ms("03.04.2025 12:00:00"));
}

TEST_F(Line, TimeTheTimeServiceRefuses) {
    Telegram* tg = readOut({"01.02.24;12:00:00;1", ";25:00:00;2", ";12:00:02;3"}, "05", 1);
    EXPECT_TRUE(log.contains("MemV7: bDecodeLine of G05 - MemError pctTime->u64GetMillis(s)!"));
    EXPECT_TRUE(log.contains("## Timestampstring: 01.02.2024 25:00:00.000"));
    EXPECT_EQ(text(entry(tg)["M051_1"]), R"(["1","3"])") << "the refused line leaves no row";
    EXPECT_EQ(entry(tg)["DU"].size(), 2u);
}

// An equal stamp is fine; an earlier one is reported and the device's date
// becomes the date of its previous stamp.
TEST_F(Line, StampsThatGoBack) {
    const struct {
        std::string last, earlier, date;
    } cases[] = {
        {"01.01.24;00:00:00.000", "31.12.23;23:59:59.999", "01.01.2024"},  // midnight and new year
        {"31.12.24;23:59:59.999", "31.12.24;23:59:59.998", "31.12.2024"},  // last day of a leap year
        {"01.03.24;00:00:00.000", "29.02.24;23:59:59.999", "01.03.2024"},
        {"29.02.24;12:00:00.000", "29.02.24;11:00:00.000", "29.02.2024"},
        {"01.03.23;00:00:00.000", "28.02.23;23:59:59.999", "01.03.2023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.earlier);
        log.mark();
        Telegram* tg = readOut({c.last + ";1", c.last + ";2", c.earlier + ";3", ";23:59:59.999;4"}, "05", 1);
        const std::vector<std::string> errors = log.matching("MemError");
        ASSERT_EQ(errors.size(), 3u);
        EXPECT_NE(errors[0].find(" of G05 is before last Timestamp!"), std::string::npos) << errors[0];
        EXPECT_EQ(errors[1], "MemV7: bDecodeLine - MemError in line " + c.earlier + ";3");
        EXPECT_EQ(errors[2], "MemV7: bDecodeLine - MemError generate new date: " + c.date);
        const Json::Value& du = entry(tg)["DU"];
        ASSERT_EQ(du.size(), 4u);
        EXPECT_EQ(du[0], du[1]);
        EXPECT_LT(du[2].asUInt64(), du[1].asUInt64()) << "the line keeps its own stamp";
        EXPECT_EQ(du[3].asUInt64(), ms(c.date + " 23:59:59.999"));
    }
}

TEST_F(Line, RowsLeftOutByShorterLinesBecomeEmptyTexts) {
    Telegram* tg = readOut({"01.02.24;12:00:00;1;1", ";12:00:01;2", ";12:00:02;3", ";12:00:03;4;4"}, "05", 2);
    EXPECT_EQ(text(entry(tg)["M052_1"]), R"(["1","","","4"])");
    EXPECT_EQ(text(entry(tg)["M051_1"]), R"(["1","2","3","4"])");

    tg = readOut({"01.02.24;12:00:00;1;1", ";12:00:01;2"}, "05", 2);
    EXPECT_EQ(text(entry(tg)["M052_1"]), R"(["1"])") << "nothing is filled after the last value";
}

TEST_F(Line, LinesThatStartWithCrOrLf) {
    header("05", points(1));
    Telegram* tg = fresh();
    // Lines cut by the flush: the text after the last CR LF is decoded as it is.
    mem->uDecodeMem("05", lines({"01.02.24;12:00:00;1", ";12:00:01;2"}) + "\n;12:00:02;3", tg,
                    MemV7Service::DECMODE_LASTBLOCK, 0);
    mem->vWaitDecode();
    mem->vFlush("05", tg);
    EXPECT_EQ(text(entry(tg)["M051_1"]), R"(["1","2","3"])");
}

// ---- Oldest and slowest device ----

TEST_F(Line, OldestDevice) {
    EXPECT_EQ(mem->u16SearchOldestTimeStamp(), 0u) << "\"00\" after a reset";
    const struct {
        Texts lines;  // "G date;time", decoded in this order
        std::uint16_t oldest;
    } cases[] = {
        {{"05 01.02.24;12:00:00", "07 01.02.24;11:00:00"}, 7},
        {{"05 01.02.24;10:00:00", "07 01.02.24;11:00:00"}, 5},
        {{"05 01.02.24;10:00:00", "90 01.01.24;11:00:00", "92 01.01.20;11:00:00"}, 5},  // 90 and above never
        {{"91 01.01.24;11:00:00"}, 0},
        // the oldest device is followed to its newer stamps
        {{"05 01.02.24;10:00:00", "07 01.02.24;11:00:00", "05 01.02.24;12:00:00"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        mem->vStop("05");
        for (const std::string& l : c.lines) {
            const std::string G = l.substr(0, 2);
            give(G, headerText(points(1)), MemV7Service::DECMODE_HEADER, fresh());
            Telegram* tg = fresh();
            give(G, lines({l.substr(3) + ";1"}), MemV7Service::DECMODE_LASTBLOCK, tg);
            mem->vFlush(G, tg);
        }
        EXPECT_EQ(mem->u16SearchOldestTimeStamp(), c.oldest);
    }
}

TEST_F(Line, SlowestDeviceOfTheReadOut) {
    TALVERON::JSON::JSONObject master(R"({"DATA":{"G":[
        {"DLE":{"AZS":{"VAL":true},"AZ":{"VAL":"1.000"},"ZYKS":{"VAL":true},"ZYK":{"VAL":"01:00:00"}}},
        {"DLE":{"AZS":{"VAL":false},"AZ":{"VAL":"5"},"ZYKS":{"VAL":true},"ZYK":{"VAL":"00:00:02"}}},
        {"DLE":{"AZS":{"VAL":false},"ZYKS":{"VAL":false},"ZYK":{"VAL":"10:00:00"}}},
        {"DLE":{"ZYKS":{"VAL":true},"ZYK":{"VAL":"1:00"}}},
        {"DLE":{"AZS":{"VAL":true},"AZ":{"VAL":"x"}}},
        {}
    ]}})");
    const struct {
        std::uint16_t gidx;
        std::uint64_t cycle;  // 0: not considered
    } cases[] = {{0, 1000}, {1, 2000}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gidx);
        mem->vStop("01");
        mem->vStart("0" + std::to_string(c.gidx), c.gidx, &master);
        EXPECT_EQ(mem->mcCache.u64SlowestCycle, c.cycle);
        EXPECT_EQ(mem->mcCache.strSlowestG, c.cycle == 0 ? "" : "0" + std::to_string(c.gidx));
    }
    mem->vStop("01");
    mem->vStart("01", 1, &master);
    mem->vStart("00", 0, &master);
    mem->vStart("02", 2, &master);
    EXPECT_EQ(mem->mcCache.strSlowestG, "01") << "the slowest of the devices started";
}

// ---- Value limit ----

TEST_F(Line, LimitDropsTheOldestBlock) {
    const struct {
        std::uint32_t all;
        std::deque<std::uint16_t> counts;
        bool dropped;
        bool warned;
    } cases[] = {
        {250000, {60000, 60000}, false, false},
        {250001, {20000, 40000}, true, false},
        {250001, {60000}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.all);
        mem->mcCache.u32MeasValuesAll = c.all;
        mem->mcCache.dqCountTab = c.counts;
        mem->mcCache.dqTimeStampTab.assign(c.counts.size(), 0);
        for (std::size_t i = 0; i < c.counts.size(); ++i) mem->mcCache.dqTimeStampTab[i] = 1000 + i;
        Telegram* tg = fresh();
        log.mark();
        EXPECT_EQ(mem->bGetLimitTimestamp(tg), c.dropped);
        EXPECT_EQ(log.contains("MemV7: dqCountTab-Size < 2 - MeasvaluesAll too big!"), c.warned);
        const Json::Value limit = tg->getInstructionValue(TALVERON::InstSet, "$.SERV.STAT.MEAS.LIMT");
        if (c.dropped) {
            EXPECT_EQ(limit, Json::Value(Json::UInt64(1000)));
            EXPECT_EQ(mem->mcCache.u32MeasValuesAll, c.all - c.counts.front());
            EXPECT_EQ(mem->mcCache.dqCountTab, std::deque<std::uint16_t>(c.counts.begin() + 1, c.counts.end()));
            EXPECT_EQ(mem->mcCache.dqTimeStampTab, std::deque<std::uint64_t>{1001});
        } else {
            EXPECT_TRUE(limit.isNull());
            EXPECT_EQ(mem->mcCache.dqCountTab, c.counts);
        }
    }
}

// Blocks close on lines of the slowest device once they hold more than 9999 values.
TEST_F(Line, ReadOutOverTheLimit) {
    TALVERON::JSON::JSONObject master(R"({"DATA":{"G":[{"DLE":{"ZYKS":{"VAL":true},"ZYK":{"VAL":"00:00:01"}}}]}})");
    header("05", points(100));
    mem->vStart("05", 0, &master);
    std::string text;
    std::string values;
    for (unsigned i = 0; i < 100; ++i) values += ";1";
    const std::uint64_t start = ms("01.02.2024 00:00:00");
    std::string time, date;
    for (unsigned n = 0; n < 2501; ++n) {
        TALVERON::CommonComTime().vTimeDate(start + n * 1000ULL, time, date);
        text += (n == 0 ? "01.02.24" : "") + (";" + time) + values + "\r\n";
    }
    Telegram* tg = fresh();
    EXPECT_EQ(give("05", text, MemV7Service::DECMODE_LASTBLOCK, tg), MemV7Service::MEM_FULLBLOCK);
    mem->vFlush("05", tg);
    ASSERT_EQ(entry(tg)["DU"].size(), 2501u);
    EXPECT_EQ(mem->mcCache.u32MeasValuesAll, 250100u);
    ASSERT_EQ(mem->mcCache.dqCountTab.size(), 26u);
    EXPECT_EQ(mem->mcCache.dqCountTab.front(), 10000u);

    Telegram* limit = fresh();
    EXPECT_TRUE(mem->bGetLimitTimestamp(limit));
    // The first block ends just before the first line of the second (line 100).
    EXPECT_EQ(limit->getInstructionValue(TALVERON::InstSet, "$.SERV.STAT.MEAS.LIMT"),
              Json::Value(Json::UInt64(start + 100 * 1000 - 1)));
    EXPECT_EQ(mem->mcCache.u32MeasValuesAll, 240100u);
    EXPECT_FALSE(mem->bGetLimitTimestamp(limit)) << "one block per call, and now within the limit";
}

// Without a slowest device no block would close: a block whose count is
// full is closed anyway, so the limit can still drop old values.
TEST_F(Line, FullBlockCountClosesTheBlock) {
    header("05", points(3));
    mem->mcCache.dqCountTab = {65534};
    mem->mcCache.u32MeasValuesAll = 249999;
    Telegram* tg = fresh();
    give("05", lines({"01.02.24;12:00:00;1;1;1"}), MemV7Service::DECMODE_LASTBLOCK, tg);
    mem->vFlush("05", tg);
    EXPECT_EQ(mem->mcCache.dqCountTab, (std::deque<std::uint16_t>{65535, 2}));
    EXPECT_EQ(mem->mcCache.u32MeasValuesAll, 250002u);
    Telegram* limit = fresh();
    EXPECT_TRUE(mem->bGetLimitTimestamp(limit));
    EXPECT_EQ(limit->getInstructionValue(TALVERON::InstSet, "$.SERV.STAT.MEAS.LIMT"),
              Json::Value(Json::UInt64(ms("01.02.2024 12:00:00") - 1)));
}

}  // namespace
