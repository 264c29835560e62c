// Memory read-out decoder: intake of replies, header, data blocks, flush,
// the wait for the decode thread and the thread's life.
#include "MemV7Fixture.h"

#include "ExceptionLog.h"
#include "Gpio.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "Singleton.h"
#include "VexoraV7.h"

#include "DefaultMaster.h"
#include "FakeComPort.h"
#include "FakeProtocolServices.h"
#include "TempDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace memtest;

std::string row(unsigned second, const std::string& values = "1,5;2,5") {
    return (second < 10 ? ";12:00:0" : ";12:00:") + std::to_string(second) + ";" + values;
}

// Rows of seconds from, from + 1, ...; 28 of them fill a full block.
Texts rows(unsigned from, unsigned count) {
    Texts out;
    for (unsigned s = from; s < from + count; ++s) out.push_back(row(s));
    return out;
}

std::vector<unsigned> operator+(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<unsigned> range(unsigned from, unsigned to) {
    std::vector<unsigned> out;
    for (unsigned s = from; s <= to; ++s) out.push_back(s);
    return out;
}

Texts operator+(Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The seconds of the DU stamps of an entry, counted from 12:00:00 on 01.02.2024.
std::vector<unsigned> seconds(const Json::Value& entry) {
    std::vector<unsigned> out;
    for (const Json::Value& v : entry["DU"]) {
        out.push_back(v.isNull() ? 999u : static_cast<unsigned>((v.asUInt64() - ms("01.02.2024 12:00:00")) / 1000));
    }
    return out;
}

struct Intake : Mem {
    Intake() { header("05", points(2)); }
    // Starts every read-out's data with a date line (second 0), decoded with the first block.
    Texts dated(Texts rest) {
        rest.insert(rest.begin(), "01.02.24;12:00:00;0;0");
        return rest;
    }
};

// ---- Header ----

TEST_F(Mem, HeaderGivesPointKeysAndTheHeaderBody) {
    Telegram* tg = fresh();
    tg->setID(0x20);
    mem->vStop("05");
    ASSERT_EQ(give("05", headerText({"\"M01.2 Temperatur\""}), MemV7Service::DECMODE_HEADER, tg),
              MemV7Service::MEM_FULLBLOCK);
    EXPECT_EQ(tg->getID(), 0x30) << "the id gains bit 0x10";
    Json::Value expected;
    ASSERT_TRUE(TALVERON::JSON::parse(JsonForm::strInstrSetMem, expected));
    expected["INST"]["CID"] = 0x30;
    EXPECT_EQ(tg->getRootValue(), expected);
    EXPECT_TRUE(log.contains("MemV7: Header-Json ready"));

    Telegram* data = block("05", {"01.02.24;12:00:00;7", ";12:00:01;8"});
    EXPECT_EQ(TALVERON::JSON::toText(entry(data)["M051_2"]), R"(["7"])");
    EXPECT_EQ(data->getRootValue()["INST"]["SET"]["MEM"].size(), 1u) << "block 0 starts from the header body";
    EXPECT_TRUE(data->getRootValue()["INST"]["SET"]["MEM"][0].isMember("DU"));
}

// Keys become JSON member names and later column names: only [A-Za-z0-9_].
TEST_F(Mem, PointKeysOfTheHeaderColumns) {
    const struct {
        std::string column;
        std::string key;  // "" refused
    } cases[] = {
        // A channel's designation gives its address in the image, "M" + G +
        // connector + "_" + channel without leading zeros.
        {"\"M01.2 Temperatur\"", "M051_2"},
        {"\"M00.0 x\"", "M050_0"},
        {"\"M12.010 x\"", "M0512_10"},
        {"\"M01.2\"", "M051_2"},  // no text after the designation
        {"\"M1.2.3 x\"", ""},  // only the first '.' becomes '_'
        {"\"M01 x\"", "M0501"},  // no '.': kept as it is
        {"\"M01.2-x Temp\"", ""},
        {"\"M01.2'x y\"", ""},
        {"\"M0\xF8.1 x\"", ""},
        {"\"\"", ""},   // nothing between the quotes
        {"\" x\"", ""},  // no designation
        {"x", ""},      // shorter than its frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        header("05", {c.column, "\"M02.1 P\""});
        Telegram* tg = block("05", {"01.02.24;12:00:00;7;8", ";12:00:01;9;9"});
        const Json::Value& e = entry(tg);
        // the later column keeps its value in any case
        EXPECT_EQ(e["M052_1"][0], Json::Value("8"));
        if (c.key.empty()) {
            EXPECT_EQ(e.getMemberNames(), (std::vector<std::string>{"ATR", "DU", "ID", "M052_1", "SRC"}));
        } else {
            EXPECT_EQ(e[c.key][0], Json::Value("7"));
        }
    }
    header("05", {"\"M01.2-x Temp\""});
    EXPECT_TRUE(log.contains("MemV7: Point key refused in column 0 of G05"));
}

TEST_F(Mem, HeaderRepliesThatBeginWithCrOrAreEmpty) {
    const struct {
        std::string reply;
        unsigned result;
    } cases[] = {
        {"\r\n" + headerText(points(1)), MemV7Service::MEM_FULLBLOCK},
        {"", MemV7Service::MEM_EMPTYBLOCK},
        {"\r", MemV7Service::MEM_EMPTYBLOCK},
        {"\r\n", MemV7Service::MEM_EMPTYBLOCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        mem->vStop("05");
        log.mark();
        EXPECT_EQ(give("05", c.reply, MemV7Service::DECMODE_HEADER, fresh()), c.result);
        EXPECT_EQ(log.contains("MemV7: Empty Header - break"), c.result == MemV7Service::MEM_EMPTYBLOCK);
    }
    mem->vStop("05");
    give("05", "\r\n" + headerText(points(1)), MemV7Service::DECMODE_HEADER, fresh());
    Telegram* tg = block("05", {"01.02.24;12:00:00;7", ";12:00:01;8"});
    EXPECT_EQ(entry(tg)["M051_1"][0], Json::Value("7")) << "the key line is still the sixth";
}

TEST_F(Mem, HeaderClearsOnlyItsOwnDevicesBuffer) {
    header("01", points(2));
    // One line of device 01 waits for its successor.
    const std::string first = lines({"01.02.24;12:00:00;1;1"});
    EXPECT_EQ(give("01", first + "##", MemV7Service::DECMODE_NORM, fresh()), MemV7Service::MEM_EMPTYBLOCK);
    header("02", points(2));
    // The instrument sends the partial block again, longer.
    Telegram* tg = fresh();
    EXPECT_EQ(give("01", first + lines({row(1), row(2)}) + "##", MemV7Service::DECMODE_NORM, tg),
              MemV7Service::MEM_PARTBLOCK);
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{0, 1}));
}

// ---- Blocks ----

TEST_F(Intake, ReplyLengthDecidesFullOrPartialBlock) {
    const Texts data = dated({row(1), row(2)});
    const std::string text = lines(data);
    const struct {
        std::size_t length;
        unsigned result;
    } cases[] = {{513, MemV7Service::MEM_PARTBLOCK}, {514, MemV7Service::MEM_FULLBLOCK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        header("05", points(2));
        // The rest of the reply is an unfinished line that stays in the buffer.
        std::string reply = text + std::string(c.length - text.size(), 'x');
        Telegram* tg = fresh();
        EXPECT_EQ(give("05", reply, MemV7Service::DECMODE_NORM, tg), c.result);
        EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{0, 1}));
    }
}

TEST_F(Intake, PartialBlockRepeatedLongerAddsOnlyTheNewText) {
    const std::string first = lines(dated({row(1), row(2)}));
    // Five more lines of 18 characters and CR LF: 100 characters.
    const std::string more = lines({row(3, "1,5;22,5"), row(4, "1,5;22,5"), row(5, "1,5;22,5"),
                                    row(6, "1,5;22,5"), row(7, "1,5;22,5")});
    ASSERT_EQ(more.size(), 100u);

    Telegram* a = fresh();
    EXPECT_EQ(give("05", first + "##", MemV7Service::DECMODE_NORM, a), MemV7Service::MEM_PARTBLOCK);
    EXPECT_EQ(seconds(entry(a)), (std::vector<unsigned>{0, 1}));

    Telegram* b = fresh();
    EXPECT_EQ(give("05", first + more + "##", MemV7Service::DECMODE_NORM, b), MemV7Service::MEM_PARTBLOCK);
    EXPECT_EQ(seconds(entry(b)), (std::vector<unsigned>{2, 3, 4, 5, 6}));

    log.mark();
    EXPECT_EQ(give("05", first + more + "##", MemV7Service::DECMODE_NORM, fresh()), MemV7Service::MEM_EMPTYBLOCK);
    EXPECT_TRUE(log.contains("MemV7: Not a full block -> break"));

    // The block grows into a full one: the part taken in so far is not taken again.
    std::string full = first + more;
    for (unsigned s = 8; full.size() <= 520; ++s) full += lines({row(s)});
    Telegram* c = fresh();
    EXPECT_EQ(give("05", full + "##", MemV7Service::DECMODE_NORM, c), MemV7Service::MEM_FULLBLOCK);
    const std::vector<unsigned> got = seconds(entry(c));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 7u);

    // The next block is new text altogether.
    Telegram* d = block("05", {row(50), row(51)});
    EXPECT_EQ(seconds(entry(d)).front(), got.back() + 1);
}

TEST_F(Intake, PartialBlockWithTooLittleTextWaitsForTheNext) {
    const struct {
        std::string name;
        std::string reply;
    } cases[] = {
        {"one line", lines({"01.02.24;12:00:00;0;0"}) + "##"},
        {"one line and an unfinished one", lines({"01.02.24;12:00:00;0;0"}) + ";12:0##"},
        {"second line no data line", lines({"01.02.24;12:00:00;0;0", "\"Ende\""}) + "##"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        header("05", points(2));
        log.mark();
        EXPECT_EQ(give("05", c.reply, MemV7Service::DECMODE_NORM, fresh()), MemV7Service::MEM_EMPTYBLOCK);
        EXPECT_TRUE(log.contains("MemV7: Not enough data in partblock -> break"));
        EXPECT_TRUE(log.contains("MemV7: uDecodeMem return(_MEM_EMPTYBLOCK)"));
    }
    // The text stayed: it is decoded when the block comes again, grown into a full one.
    header("05", points(2));
    const std::string first = lines({"01.02.24;12:00:00;0;0"});
    give("05", first + "##", MemV7Service::DECMODE_NORM, fresh());
    Telegram* tg = fresh();
    EXPECT_EQ(give("05", first + lines(rows(1, 40)) + "##", MemV7Service::DECMODE_NORM, tg),
              MemV7Service::MEM_FULLBLOCK);
    EXPECT_EQ(seconds(entry(tg)), range(0, 39));
}

TEST_F(Intake, LinesAreDecodedWhenTheNextProvesThemAndFlushTakesTheLast) {
    Telegram* tg = block("05", dated({row(1), row(2), row(3, "3;4,5")}));
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{0, 1, 2}));
    mem->vFlush("05", tg);
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(entry(tg)["M052_1"][3], Json::Value("4.5")) << "no CR LF in the last value";
    EXPECT_TRUE(log.contains("MemV7: Flush mem."));
    mem->vFlush("05", tg);
    EXPECT_EQ(entry(tg)["DU"].size(), 4u) << "a line is flushed once";
}

TEST_F(Intake, BlocksContinueWhereTheLastStopped) {
    Telegram* a = block("05", dated(rows(1, 29)));
    Telegram* b = block("05", rows(30, 29));
    // Every block starts at row 0 of its own entry.
    EXPECT_EQ(seconds(entry(a)), range(0, 28));
    EXPECT_EQ(seconds(entry(b)), range(29, 57));
}

TEST_F(Intake, EntryOfALaterBlockIndex) {
    Telegram* tg = fresh();
    give("05", lines(dated(rows(1, 29))) + "##", MemV7Service::DECMODE_NORM, tg, 0);
    give("05", lines(rows(30, 29)) + "##", MemV7Service::DECMODE_NORM, tg, 1);
    EXPECT_EQ(seconds(entry(tg, 0)), range(0, 28));
    EXPECT_EQ(seconds(entry(tg, 1)), range(29, 57));
}

// A line that is no data line does not swallow the data line before it and
// does not shift what is cut from the buffer.
TEST_F(Intake, LinesThatAreNoDataLinesArePassedOver) {
    Telegram* a = block("05", dated(Texts{row(1), "\"Pause\"", row(2)} + rows(3, 27)));
    EXPECT_EQ(seconds(entry(a)), range(0, 28));
    EXPECT_TRUE(log.contains("MemV7: Not a data line, passed over: \"Pause\""));
    Telegram* b = block("05", {row(30), "", row(31), row(32)});
    EXPECT_EQ(seconds(entry(b)), range(29, 31));
}

TEST_F(Intake, LastBlock) {
    block("05", dated(rows(1, 29)));
    Telegram* tg = fresh();
    EXPECT_EQ(give("05", lines({row(30), row(31)}), MemV7Service::DECMODE_LASTBLOCK, tg),
              MemV7Service::MEM_FULLBLOCK);
    EXPECT_TRUE(log.contains("MemV7: Last block -> decode always"));
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{29, 30}));
    mem->vFlush("05", tg);
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{29, 30, 31}));

    // Nothing new: too short, or the same last block again.
    for (const std::string& reply : {std::string(""), std::string("ab"), lines({row(30), row(31)})}) {
        SCOPED_TRACE(testing::PrintToString(reply));
        log.mark();
        EXPECT_EQ(give("05", reply, MemV7Service::DECMODE_LASTBLOCK, fresh()), MemV7Service::MEM_EMPTYBLOCK);
        EXPECT_TRUE(log.contains("MemV7: No Data in last block!"));
    }
}

TEST_F(Intake, ShortRepliesAndUnknownModes) {
    for (const std::string& reply : {std::string(""), std::string("x"), std::string("\r"), std::string("\r\n")}) {
        SCOPED_TRACE(testing::PrintToString(reply));
        EXPECT_EQ(give("05", reply, MemV7Service::DECMODE_NORM, fresh()), MemV7Service::MEM_EMPTYBLOCK);
    }
    EXPECT_EQ(give("05", lines(dated({row(1)})), 3, fresh()), MemV7Service::MEM_EMPTYBLOCK);
    EXPECT_TRUE(log.contains("MemV7: Decmode 3 unknown - break"));
    Telegram* none = nullptr;
    EXPECT_THROW(mem->uDecodeMem("05", lines({row(1)}), none, 0, 0), TALVERON::ExceptionLog);
    EXPECT_FALSE(mem->bBusy());
}

TEST_F(Intake, TextIsTakenUpToItsFirstNul) {
    std::string reply = lines(dated({row(1)}));
    reply += std::string(1, '\0') + lines({row(2), row(3)}) + "##";
    Telegram* tg = fresh();
    EXPECT_EQ(give("05", reply, MemV7Service::DECMODE_LASTBLOCK, tg), MemV7Service::MEM_FULLBLOCK);
    mem->vFlush("05", tg);
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{0, 1}));
}

// ---- Errors never leave the busy flag set ----

TEST_F(Intake, ABlockThatFailsIsReportedAndTheNextIsDecoded) {
    Telegram* broken = fresh();
    broken->getRootValue()["INST"] = "no object";
    EXPECT_NE(give("05", lines(dated({row(1), row(2)})) + "##", MemV7Service::DECMODE_NORM, broken, 1),
              MemV7Service::MEM_EMPTYBLOCK);
    EXPECT_FALSE(mem->bBusy());
    EXPECT_TRUE(log.contains("JV_Client::MemThread() failed"));
    // The block comes again, longer; the failed block's text is still there.
    Telegram* tg = fresh();
    give("05", lines(dated({row(1), row(2), row(3), row(4)})) + "##", MemV7Service::DECMODE_NORM, tg);
    EXPECT_EQ(seconds(entry(tg)), range(0, 3));
}

TEST_F(Intake, RejectedLinesAreLoggedAndCountAsConsumed) {
    // One value too many, and a time the time service refuses.
    Telegram* a = block("05", dated(Texts{row(1), ";12:00:02;1;1;1", row(3), ";12:00:0x;1;1"} + rows(5, 25)));
    // (the log shows the message's second line as a line of its own)
    EXPECT_TRUE(log.contains("MemV7: Error in line: ;12:00:02;1;1;1"));
    EXPECT_TRUE(log.contains("MemV7: Error in line: ;12:00:0x;1;1"));
    EXPECT_EQ(log.matching("Current line: " + row(3)).size(), 1u);
    EXPECT_TRUE(log.contains("MemV7: Error decode line: wrong Measidx 2 from G: 05"));
    // The first keeps what came before its extra value; the second leaves no row.
    EXPECT_EQ(seconds(entry(a)), (std::vector<unsigned>{0, 1, 2, 3} + range(5, 28)));
    Telegram* b = block("05", rows(30, 2));
    EXPECT_EQ(seconds(entry(b)), (std::vector<unsigned>{29, 30}));
}

// ---- Wait and thread ----

TEST_F(Mem, WaitWithNothingPendingReturnsAtOnceWithoutLogging) {
    // The decode thread logs its start on its own; that is not the wait's.
    for (int i = 0; i < 400 && !log.contains("MemDecodeThread started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    log.mark();
    const auto begin = std::chrono::steady_clock::now();
    mem->vWaitDecode();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50));
    EXPECT_TRUE(log.lines().empty());
}

// The decode thread takes a handed-over block at once and the wait ends as
// soon as it is done, not at their next poll (2 ms and 0.2 ms): of eleven
// small blocks in turn, one at least is handed over, decoded and waited for
// in less than a millisecond.
TEST_F(Intake, AHandedOverBlockIsTakenAtOnce) {
    std::string sent = lines({"01.02.24;12:00:00;0;0"});
    auto fastest = std::chrono::steady_clock::duration::max();
    for (unsigned i = 0; i < 12; ++i) {
        sent += lines(rows(1 + 2 * i, 2));
        Telegram* tg = fresh();
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(mem->uDecodeMem("05", sent + "##", tg, MemV7Service::DECMODE_NORM, 0), MemV7Service::MEM_PARTBLOCK);
        mem->vWaitDecode();
        if (i > 0) fastest = std::min(fastest, std::chrono::steady_clock::now() - begin);
        EXPECT_EQ(seconds(entry(tg)), range(2 * i, 2 * i + 1));
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::microseconds>(fastest).count(), 1000)
        << "microseconds of the fastest hand-over";
}

struct SlowDecode : Mem {
    std::atomic<bool> bInLine{false};
    std::string strSent = lines({"01.02.24;12:00:00;0;0"});
    unsigned uNext = 1;
    SlowDecode() {
        header("05", points(2));
        // Each line takes ten seconds unless the thread is interrupted.
        mem->vSetLineHook([this] {
            bInLine = true;
            boost::this_thread::sleep_for(boost::chrono::seconds(10));
        });
    }
    ~SlowDecode() override { mem.reset(); }
    // The partial block again, two lines longer, as the instrument sends it.
    std::string grown() {
        strSent += lines(rows(uNext, 2));
        uNext += 2;
        return strSent + "##";
    }
    void handOver() {
        bInLine = false;
        Telegram* tg = fresh();
        ASSERT_EQ(mem->uDecodeMem("05", grown(), tg, 0, 0), MemV7Service::MEM_PARTBLOCK);
        while (!bInLine) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(SlowDecode, WaitGivesUpAfterItsTimeOutAndTheDecoderGoesOn) {
    MemV7::vSetWaitTimeout(100);
    handOver();
    const auto begin = std::chrono::steady_clock::now();
    try {
        mem->vWaitDecode();
        ADD_FAILURE() << "no time-out";
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "MemV7::vWaitDecode() failed");
        EXPECT_NE(e.cause().find("busy for more than 100 ms"), std::string::npos) << e.cause();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_TRUE(log.contains("MemV7: vWaitDecode: decode thread busy for more than 100 ms"));
    EXPECT_FALSE(mem->bBusy());

    // The intake waits too and fails the same way.
    handOver();
    Telegram* tg = fresh();
    try {
        mem->uDecodeMem("05", strSent + "##", tg, 0, 0);
        ADD_FAILURE() << "no time-out";
    } catch (const TALVERON::ExceptionLog& e) {
        EXPECT_STREQ(e.what(), "MemV7::uDecodeMem() failed");
    }

    // A new decode thread takes the block; the stopped decodes left their lines in the buffer.
    mem->vSetLineHook(nullptr);
    Telegram* next = fresh();
    EXPECT_EQ(give("05", grown(), MemV7Service::DECMODE_NORM, next), MemV7Service::MEM_PARTBLOCK);
    EXPECT_EQ(seconds(entry(next)), range(0, 5));
}

TEST_F(SlowDecode, DestroyingTheDecoderStopsABlockInProgress) {
    handOver();
    log.mark();
    const auto begin = std::chrono::steady_clock::now();
    mem.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
    EXPECT_TRUE(log.contains("MemV7: ~MemV7(): Stop Thread."));
    EXPECT_TRUE(log.contains("MemV7: Thread closed!"));
    EXPECT_FALSE(log.contains("Joining thread failed"));
}

TEST_F(SlowDecode, ResetStopsABlockInProgressAndStartsAnew) {
    handOver();
    mem->vReset();
    EXPECT_FALSE(mem->bBusy());
    mem->vSetLineHook(nullptr);
    header("05", points(2));
    Telegram* tg = block("05", {"01.02.24;12:00:00;0;0", row(1), row(2)});
    EXPECT_EQ(seconds(entry(tg)), (std::vector<unsigned>{0, 1}));
}

// The bus thread reads each telegram while the decode thread works on the
// next blocks (ThreadSanitizer watches the hand-over).
TEST_F(Intake, ManyBlocksHandedOverInTurn) {
    std::vector<Telegram*> sent;
    unsigned second = 0;
    for (unsigned b = 0; b < 40; ++b) {
        Texts data;
        for (unsigned k = 0; k < 40; ++k, ++second) {
            data.push_back((second == 0 ? "01.02.24" : "") + (";12:" + std::string(second / 60 < 10 ? "0" : "") +
                                                                std::to_string(second / 60) + ":" +
                                                                (second % 60 < 10 ? "0" : "") +
                                                                std::to_string(second % 60) + ";1;2"));
        }
        Telegram* tg = fresh();
        ASSERT_EQ(mem->uDecodeMem("05", lines(data) + "##", tg, 0, 0), MemV7Service::MEM_FULLBLOCK);
        // The block before is done: the intake waited for it.
        if (!sent.empty()) {
            EXPECT_EQ(entry(sent.back())["DU"].size(), sent.size() == 1 ? 39u : 40u) << b;
        }
        sent.push_back(tg);
    }
    mem->vWaitDecode();
    mem->vFlush("05", sent.back());
    std::size_t all = 0;
    for (Telegram* tg : sent) all += entry(tg)["DU"].size();
    EXPECT_EQ(all, 40u * 40u);
}

// ---- Activity lines ----

TEST(MemGpio, ActivityLines) {
    vextest::TempDir dir;
    const std::string device = dir.file("gpio-out");
    vextest::writeFile(device, "");
    ZELMARK::Fieldlink::Gpio::vSetDevicePath(device);
    ZELMARK::Fieldlink::Gpio* gpio = TALVERON::Singleton<ZELMARK::Fieldlink::Gpio>::getInstance();
    ASSERT_TRUE(gpio->bOpen());
    auto records = [&] {
        const std::string bytes = vextest::readFile(device);
        std::vector<std::uint32_t> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    };
    {
        MemV7 mem;
        EXPECT_EQ(records(), (std::vector<std::uint32_t>{205, 1, 18, 1, 16, 1}));
        Telegram tg(JsonForm::strDataInstrSetValRaw);
        Telegram* ptg = &tg;
        EXPECT_EQ(mem.uDecodeMem("05", "\r\n", ptg, MemV7Service::DECMODE_HEADER, 0), MemV7Service::MEM_EMPTYBLOCK);
        EXPECT_EQ(records(), (std::vector<std::uint32_t>{205, 1, 18, 1, 16, 1, 205, 0})) << "205 stays at 0";
        EXPECT_EQ(mem.uDecodeMem("05", "ab", ptg, MemV7Service::DECMODE_NORM, 0), MemV7Service::MEM_EMPTYBLOCK);
        EXPECT_EQ(records().size(), 12u);
        EXPECT_EQ(records()[11], 1u) << "205 back at 1";
        EXPECT_EQ(TALVERON::Singleton<ZELMARK::Fieldlink::Gpio>::getCount(), 2u);
    }
    EXPECT_EQ(TALVERON::Singleton<ZELMARK::Fieldlink::Gpio>::getCount(), 1u);
    TALVERON::Singleton<ZELMARK::Fieldlink::Gpio>::releaseInstance();
    ZELMARK::Fieldlink::Gpio::vSetDevicePath("");
}

// ---- The default memory service ----

TEST(MemService, TheRealDecoderIsTheDefaultSource) {
    vextest::LogCapture log;
    using Mems = TALVERON::Singleton<MemV7>;
    {
        vextest::FakeComPort port;
        TALVERON::JSON::JSONObject master(vextest::defaultMasterText());
        ZELMARK::Fieldlink::VexoraV7 v7(&port, &master);
        EXPECT_EQ(Mems::getCount(), 1u);
    }
    EXPECT_FALSE(Mems::exists());
    EXPECT_TRUE(log.contains("MemV7: Start Decode-Thread.")) << "the protocol object started the decoder";
    {
        vextest::FakeProtocolServices services;
        MemV7Service* fake = MemV7Service::ptTake();
        EXPECT_EQ(dynamic_cast<MemV7*>(fake), nullptr);
        MemV7Service::vRelease();
    }
    MemV7Service* real = MemV7Service::ptTake();
    EXPECT_NE(dynamic_cast<MemV7*>(real), nullptr) << "the fake's fixture puts the default back";
    MemV7Service::vRelease();
    EXPECT_FALSE(Mems::exists());
}

}  // namespace
