// The merge by time on its own: raw export text in, the lines that reach
// the export file through parserResult out. No export thread.

#include "Clock.h"
#include "ComTaskProbe.h"
#include "ExceptionLog.h"
#include "FakeMountTable.h"
#include "JV_Export.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::HighLevelCommunication;

namespace {

// 01.01.2026 00:00:00.000 UTC
constexpr long long S = 1767225600000LL;

class MergeExport : public JV_Export {
public:
    using JV_Export::highMemRows;
    using JV_Export::highMemUsage;
    using JV_Export::lowMemRows;
    using JV_Export::parserOutput;
    using JV_Export::strSort;
    using JV_Export::vSortWriteRun;
    using JV_Export::exportFile;
};

std::string cause(const std::exception& e) {
    const auto* logged = dynamic_cast<const ExceptionLog*>(&e);
    return logged == nullptr ? e.what() : logged->cause();
}

// Lines joined with CR LF, as the template interpreter writes them.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

std::string row(long long time, int column, const std::string& values) {
    return std::to_string(time) + ";" + std::to_string(column) + ";" + values;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

// Every reading is a second later, so the memory check runs every time.
class TickingClock : public Clock {
public:
    std::uint64_t u64NowMillis() override { return now += 1000; }
    void vSleepMillis(std::uint64_t ms) override { now += ms; }

private:
    std::uint64_t now = 0;
};

class Merge : public ::testing::Test {
protected:
    Merge() {
        exportPath = dir.file("export.csv");
        service.exportFile = ::open(exportPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    }
    ~Merge() override {
        if (service.exportFile >= 0) ::close(service.exportFile);
        service.exportFile = -1;
    }

    // Writes the raw text as the work file and opens it, merge state reset.
    std::ifstream workFile(const std::string& raw) {
        const std::string path = dir.file("sort.txt");
        vextest::writeFile(path, raw);
        service.InitSort();
        service.strSort.totalBytes = static_cast<std::uint32_t>(raw.size());
        return std::ifstream(path, std::ios::binary);
    }

    // The whole merge as the export thread runs it; the export file's text.
    std::string merge(const std::string& raw) {
        std::ifstream in = workFile(raw);
        service.SortMeasures(in);
        while (service.Sort_Write(true)) {
        }
        return output();
    }

    // The same merge with every row buffered before the first line is
    // written, as a merge that holds its whole input writes it.
    std::string mergeAtTheEnd(const std::string& raw) {
        const std::vector<std::string> lines = splitLines(raw);
        std::size_t marker = 0;
        while (lines.at(marker).compare(0, 3, "###") != 0) ++marker;
        std::ifstream in = workFile(crlf(std::vector<std::string>(lines.begin(), lines.begin() + marker + 1)));
        service.SortMeasures(in);
        for (std::size_t k = marker + 1; k < lines.size(); ++k) {
            std::string line = lines[k];
            service.Sort_Insert(line);
        }
        while (service.Sort_Write(true)) {
        }
        return output();
    }

    // Empties the export file and the output buffer.
    void resetOutput() {
        ASSERT_EQ(::ftruncate(service.exportFile, 0), 0);
        ASSERT_EQ(::lseek(service.exportFile, 0, SEEK_SET), 0);
        service.parserOutput.clear();
    }

    // What reached the export file so far, with the buffer not yet written.
    std::string output() { return vextest::readFile(exportPath) + service.parserOutput; }

    std::vector<int> messageNumbers() {
        std::vector<int> numbers;
        for (const Telegram& t : sink.all()) {
            for (const Json::Value& m : t.getRootValue()["INST"]["MSG"]["VAL"]) numbers.push_back(m["NR"].asInt());
        }
        return numbers;
    }

    vextest::FakeMountTable mounts;
    vextest::TempDir dir;
    std::string exportPath;
    MergeExport service;
    vextest::TelegramSink sink{service.sigTelegram};
};

struct MergeCase {
    const char* name;
    std::string raw;
    std::string expected;
};

// The merge rules: windows around the leader's rows, dropped and waiting
// rows, the leader choice, the columns, ignored lines.
TEST_F(Merge, ExamplesTable) {
    const std::string header = "\"DATE:\";\"TIME:\";\"1 V\";\"2 V\"";
    const MergeCase cases[] = {
        {"no marker: copied line by line", crlf({"title", "", "x;y"}), crlf({"title", "", "x;y"})},
        {"A every 1000 from S, B every 2000 from S+500",
         crlf({header, "###2", row(S, 0, "a0"), row(S + 500, 1, "b500"), row(S + 1000, 0, "a1000"),
               row(S + 2000, 0, "a2000"), row(S + 2500, 1, "b2500"), row(S + 3000, 0, "a3000")}),
         crlf({header, "01.01.2026;00:00:00.000;a0;b500", "01.01.2026;00:00:01.000;a1000",
               "01.01.2026;00:00:02.000;a2000;b2500", "01.01.2026;00:00:03.000;a3000"})},
        {"the same from time 0: a window below 0 drops nothing",
         crlf({"###2", row(0, 0, "a0"), row(500, 1, "b500"), row(1000, 0, "a1000"), row(2000, 0, "a2000"),
               row(2500, 1, "b2500")}),
         crlf({"01.01.1970;00:00:00.000;a0;b500", "01.01.1970;00:00:01.000;a1000",
               "01.01.1970;00:00:02.000;a2000;b2500"})},
        {"a row at or below T - half is dropped, a newer one waits",
         crlf({"###2", row(S - 500, 1, "old"), row(S, 0, "a0"), row(S + 1000, 0, "a1000"),
               row(S + 1000, 1, "b1000")}),
         crlf({"01.01.2026;00:00:00.000;a0", "01.01.2026;00:00:01.000;a1000;b1000"})},
        {"equal periods: the earlier table leads",
         crlf({"###2", row(S + 300, 0, "a"), row(S + 1300, 0, "a"), row(S, 1, "b"), row(S + 1000, 1, "b")}),
         crlf({"01.01.2026;00:00:00.000;a;b", "01.01.2026;00:00:01.000;a;b"})},
        {"equal periods and first times: the first table leads",
         crlf({"###2", row(S, 0, "a0"), row(S + 1000, 0, "a1"), row(S + 2000, 0, "a2"), row(S, 1, "b0"),
               row(S + 1000, 1, "b1"), row(S + 2600, 1, "b2")}),
         crlf({"01.01.2026;00:00:00.000;a0;b0", "01.01.2026;00:00:01.000;a1;b1", "01.01.2026;00:00:02.000;a2",
               "01.01.2026;00:00:02.600;;b2"})},
        {"a table at the accu-card column never leads by its smaller period",
         crlf({"\"VEXORA DATE:\";\"TIME:\";\"K10 V\";\"M90 %\"", "###2", row(S, 0, "a0"), row(S + 2000, 0, "a2"),
               row(S, 1, "u0"), row(S + 1000, 1, "u1"), row(S + 2000, 1, "u2")}),
         crlf({"\"VEXORA DATE:\";\"TIME:\";\"K10 V\";\"M90 %\"", "01.01.2026;00:00:00.000;a0;u0",
               "01.01.2026;00:00:02.000;a2;u2"})},
        {"columns: column 0 follows the time, column 3 after columns 0 to 1",
         crlf({"###2", row(S, 0, "1;2"), row(S, 3, "4"), row(S + 1000, 0, "1;2"), row(S + 1000, 3, "4")}),
         crlf({"01.01.2026;00:00:00.000;1;2;;4", "01.01.2026;00:00:01.000;1;2;;4"})},
        {"ignored: empty line, time alone, column -1, text after the table",
         crlf({"###1", "", std::to_string(S), row(S, -1, "x"), "Total;sum;9", row(S, 0, "a0"),
               row(S + 1000, 0, "a1")}),
         crlf({"01.01.2026;00:00:00.000;a0", "01.01.2026;00:00:01.000;a1"})},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(merge(c.raw), c.expected) << c.name;
        resetOutput();
    }
}

TEST_F(Merge, AccuCardIndexCountsTheSeparatorsBeforeM9) {
    const std::pair<std::string, int> cases[] = {
        {"\"VEXORA\";\"TIME:\";\"M90\"", 0},
        {"\"VEXORA\";\"TIME:\";\"K10\";\"K11\";\"M91 %\"", 2},
        {"\"VEXORA\";\"TIME:\";\"M;M9\"", 1},
        {"\"VEXORA\";\"TIME:\";\"K10\"", -1},
    };
    for (const auto& c : cases) {
        std::string header = c.first;
        EXPECT_EQ(service.GetAccuCardIndex(header), c.second) << c.first;
    }
}

// Two tables whose times interleave, each with two channels; their rows
// arrive in storage blocks, not in time order.
TEST_F(Merge, TwoTablesWithInterleavedTimes) {
    const std::string raw = crlf({"###2", row(S, 0, "1;10"), row(S + 1000, 0, "2;20"), row(S + 2000, 0, "3;30"),
                                  row(S + 300, 2, "5;50"), row(S + 1300, 2, "6;60"), row(S + 2300, 2, "7;70"),
                                  row(S + 3000, 0, "4;40"), row(S + 3300, 2, "8;80")});
    EXPECT_EQ(merge(raw), crlf({"01.01.2026;00:00:00.000;1;10;5;50", "01.01.2026;00:00:01.000;2;20;6;60",
                                "01.01.2026;00:00:02.000;3;30;7;70", "01.01.2026;00:00:03.000;4;40;8;80"}));
}

// The fault cases: each input loses nothing and shifts nothing.
TEST_F(Merge, FaultCases) {
    const std::string accuHeader = "\"VEXORA DATE:\";\"TIME:\";\"M90 V\";\"M91 V\"";
    const MergeCase cases[] = {
        {"a run of one row", crlf({"###1", row(S, 0, "5")}), crlf({"01.01.2026;00:00:00.000;5"})},
        {"a table of one row left when the leader ran out",
         crlf({"###2", row(S, 0, "a0"), row(S + 1000, 0, "a1"), row(S + 5000, 1, "b")}),
         crlf({"01.01.2026;00:00:00.000;a0", "01.01.2026;00:00:01.000;a1", "01.01.2026;00:00:05.000;;b"})},
        {"every table at the accu-card column",
         crlf({accuHeader, "###2", row(S, 0, "u0"), row(S + 1000, 0, "u1"), row(S, 1, "v0")}),
         crlf({accuHeader, "01.01.2026;00:00:00.000;u0;v0", "01.01.2026;00:00:01.000;u1"})},
        {"a missing middle value stays an empty field", crlf({"###1", row(2000, 0, "1,5;;4,5")}),
         crlf({"01.01.1970;00:00:02.000;1,5;;4,5"})},
        {"a quoted value holding ';' keeps the next table in its column",
         crlf({"###2", row(S, 0, "\"a;b\";2"), row(S, 2, "9"), row(S + 1000, 0, "\"\"\";\";3"),
               row(S + 1000, 2, "8")}),
         crlf({"01.01.2026;00:00:00.000;\"a;b\";2;9", "01.01.2026;00:00:01.000;\"\"\";\";3;8"})},
        {"a row that would fall onto filled columns is not glued on",
         crlf({"###2", row(S, 0, "1;;3"), row(S + 1000, 0, "4;;6"), row(S + 100, 1, "5")}),
         crlf({"01.01.2026;00:00:00.000;1;;3", "01.01.2026;00:00:01.000;4;;6"})},
        {"LF-only lines and a last line without a line end",
         "title\n\"DATE:\";\"TIME:\";\"1 V\"\n###1\n" + row(S, 0, "5") + "\n" + row(S + 1000, 0, "6"),
         crlf({"title", "\"DATE:\";\"TIME:\";\"1 V\"", "01.01.2026;00:00:00.000;5", "01.01.2026;00:00:01.000;6"})},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(merge(c.raw), c.expected) << c.name;
        resetOutput();
    }
}

// The time and the column of a row are whole 64-bit decimal integers, an
// optional sign and digits, nothing else; any other row is left out.
TEST_F(Merge, RowFieldsAreWholeIntegers) {
    const struct {
        std::string line;
        bool taken;
        std::int64_t time;
        std::int32_t column;
        const char* values;
    } cases[] = {
        {"+1000;+2;v;w", true, 1000, 2, "v;w"},
        {"-0;0;v", true, 0, 0, "v"},
        {"1000;7", true, 1000, 7, ""},
        {"-9223372036854775808;0;v", true, INT64_MIN, 0, "v"},
        {"9223372036854775807;0;v", true, INT64_MAX, 0, "v"},
        {"9223372036854775808;0;v", false, 0, 0, ""},
        {"-9223372036854775809;0;v", false, 0, 0, ""},
        {" 1000;0;v", false, 0, 0, ""},
        {"1000 ;0;v", false, 0, 0, ""},
        {"1000; 0;v", false, 0, 0, ""},
        {"1000;0 ;v", false, 0, 0, ""},
        {";0;v", false, 0, 0, ""},
        {"+;0;v", false, 0, 0, ""},
        {"-;0;v", false, 0, 0, ""},
        {"+-1;0;v", false, 0, 0, ""},
        {"1e3;0;v", false, 0, 0, ""},
        {"0x10;0;v", false, 0, 0, ""},
        {std::string("10\0" "00;0;v", 8), false, 0, 0, ""},
        {"1000;65536;v", false, 0, 0, ""},
        {"1000;-1;v", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        service.InitSort();
        std::string line = c.line;
        service.Sort_Insert(line);
        ASSERT_EQ(service.strSort.meastable.size(), c.taken ? 1u : 0u) << c.line;
        if (!c.taken) continue;
        const JV_Export::MEASVALUES& stored = service.strSort.meastable.front().front();
        EXPECT_EQ(stored.time, c.time) << c.line;
        EXPECT_EQ(stored.column, c.column) << c.line;
        EXPECT_EQ(stored.values, c.values) << c.line;
    }
}

// A table was asked for but holds no row: our message 1046 and an error,
// not an export that looks complete. Without a table nothing is missing.
TEST_F(Merge, EmptyResultIsReported) {
    for (const std::string& raw : {crlf({"\"DATE:\";\"TIME:\"", "###2"}), crlf({"###0", "", "17"})}) {
        sink.clear();
        std::ifstream in = workFile(raw);
        service.SortMeasures(in);
        try {
            service.Sort_Write(true);
            ADD_FAILURE() << raw << ": an empty result passed";
        } catch (std::exception& e) {
            EXPECT_STREQ(e.what(), "JV_Export::Sort_Write() failed");
            EXPECT_EQ(cause(e), "Export empty, no measured values");
        }
        EXPECT_EQ(messageNumbers(), std::vector<int>{1046}) << raw;
    }
    sink.clear();
    resetOutput();
    EXPECT_EQ(merge(crlf({"only a title"})), crlf({"only a title"}));
    EXPECT_TRUE(messageNumbers().empty());
}

TEST_F(Merge, UnreadableWorkFileIsAnError) {
    service.InitSort();
    std::ifstream in(dir.path());  // a directory opens but cannot be read
    ASSERT_TRUE(in.is_open());
    try {
        service.SortMeasures(in);
        ADD_FAILURE() << "a read failure passed as the end of the input";
    } catch (std::exception& e) {
        EXPECT_STREQ(e.what(), "JV_Export::SortMeasures() failed");
    }
}

// A periodic run writes as many lines as the smallest table holds, at most
// 500, and says so when it holds more.
TEST_F(Merge, WriteRunIsLimited) {
    vextest::LogCapture log;
    std::ifstream in = workFile(crlf({"###3"}));
    service.SortMeasures(in);  // arms the merge; the third table never comes
    for (int k = 0; k < 2000; ++k) {
        std::string a = row(S + 1000LL * k, 0, "a");
        std::string b = row(S + 1000LL * k + 10, 1, "b");
        service.Sort_Insert(a);
        service.Sort_Insert(b);
    }
    ASSERT_FALSE(service.strSort.ready);
    service.Sort_Validate(true);
    service.vSortWriteRun();
    EXPECT_TRUE(log.contains("SortMeasures minsize = 2000"));
    EXPECT_EQ(splitLines(output()).size(), 500u);
    EXPECT_EQ(service.CheckMeastableCounters(2), 3000u);
}

// Three tables announced, two come: the merge waits for the third and holds
// every row, unless memory runs high, which starts the writing at once.
TEST_F(Merge, HighMemoryStartsWritingBeforeEveryTableCame) {
    std::string raw = crlf({"###3"});
    for (int k = 0; k < 300; ++k) raw += crlf({row(S + 1000LL * k, 0, "a"), row(S + 1000LL * k + 10, 2, "b")});
    for (bool high : {false, true}) {
        std::ifstream in = workFile(raw);
        service.highMemUsage = high;
        service.SortMeasures(in);
        if (high) {
            EXPECT_LT(service.CheckMeastableCounters(2), 200u);
        } else {
            EXPECT_EQ(service.CheckMeastableCounters(2), 600u);
        }
        while (service.Sort_Write(true)) {
        }
        EXPECT_EQ(splitLines(output()).size(), 300u) << high;
        resetOutput();
    }
}

// 200000 rows of table A (every 100 ms) and 100000 of table B (every
// 200 ms): lines leave while the input is read, so few rows stay buffered,
// and every row reaches its line in order.
TEST_F(Merge, LongInputStreamsWithBoundedRows) {
    const int rowsA = 200000;
    std::string raw = crlf({"\"DATE:\";\"TIME:\";\"1 V\";\"2 V\"", "###2"});
    for (int k = 0; k < rowsA; ++k) {
        raw += row(S + 100LL * k, 0, std::to_string(k)) + "\r\n";
        if (k % 2 == 0) raw += row(S + 100LL * k + 30, 1, "b" + std::to_string(k)) + "\r\n";
    }
    std::ifstream in = workFile(raw);
    EXPECT_EQ(service.SortMeasures(in), static_cast<std::size_t>(rowsA + rowsA / 2));
    EXPECT_LT(service.CheckMeastableCounters(2), 2000u);
    EXPECT_GT(output().size(), raw.size() / 2);  // most lines are out before the flush

    while (service.Sort_Write(true)) {
    }
    EXPECT_EQ(service.CheckMeastableCounters(2), 0u);
    const std::vector<std::string> lines = splitLines(output());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(rowsA + 1));
    for (int k = 0; k < rowsA; ++k) {
        const std::string& l = lines[static_cast<std::size_t>(k) + 1];
        const std::size_t values = l.find(';', l.find(';') + 1) + 1;
        const std::string expected = std::to_string(k) + (k % 2 == 0 ? ";b" + std::to_string(k) : "");
        ASSERT_EQ(l.substr(values), expected) << "line " << k;
    }
    EXPECT_GT(service.progressNow(), 50u);
    EXPECT_LE(service.progressNow(), 99u);
}

// Shapes of the table text: an instrument that now and then gives no value
// in its first channel (those rows begin at the next column, a table of a
// few rows), such a table of one row at the start, and a slow instrument
// beside a fast one. Lines leave while the input is read, the memory check
// never finds more than 1000 rows held, and the lines are those of a merge
// that holds its whole input.
TEST_F(Merge, StreamingKeepsFewRowsAndTheSameLines) {
    const int steps = 20000;
    auto instrument = [steps](int sparseEvery, int sparseAt) {
        std::string raw = crlf({"\"DATE:\";\"TIME:\";\"M051.1 V\";\"M051.2 V\"", "###1;5;5"});
        for (int k = 0; k < steps; ++k) {
            const long long t = S + 100LL * k;
            const std::string w = "w" + std::to_string(k);
            raw += (k % sparseEvery == sparseAt ? row(t, 1, w) : row(t, 0, std::to_string(k) + ";" + w)) + "\r\n";
        }
        return raw;
    };
    std::string slowBesideFast = crlf({"###2;1;1;9"});
    for (int k = 0; k < steps; ++k) {
        slowBesideFast += row(S + 100LL * k, 0, std::to_string(k) + ";1") + "\r\n";
        if (k % 100 == 0) slowBesideFast += row(S + 100LL * k + 20, 2, "s" + std::to_string(k)) + "\r\n";
    }
    const struct {
        const char* name;
        std::string raw;
        std::size_t lines;  // the header and one line per leader row
    } cases[] = {
        {"a few steps without the first channel", instrument(5000, 3), 1 + steps - 4},
        {"one such step at the start", instrument(steps, 0), 1 + steps - 1},
        {"a slow instrument beside a fast one", slowBesideFast, steps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = mergeAtTheEnd(c.raw);
        resetOutput();
        ASSERT_EQ(splitLines(expected).size(), c.lines);

        vextest::LogCapture log;
        setDefaultClock(std::make_shared<TickingClock>());
        std::ifstream in = workFile(c.raw);
        service.highMemRows = 1000;
        service.SortMeasures(in);
        setDefaultClock(nullptr);
        EXPECT_FALSE(log.contains("highmemusage")) << log.matching("highmemusage").front();
        EXPECT_LT(service.CheckMeastableCounters(2), 1000u);
        EXPECT_GT(output().size(), expected.size() * 9 / 10);
        while (service.Sort_Write(true)) {
        }
        EXPECT_EQ(output(), expected);
        resetOutput();
    }
}

// A template with two tables: each is merged on its own, and the text
// between them (the second header) stays in its place. Text after the last
// table is left out.
TEST_F(Merge, EveryTableOfTheTemplateIsMergedOnItsOwn) {
    const std::string header = "\"DATE:\";\"TIME:\";\"M11 V\";\"M21 V\"";
    const std::string raw =
        crlf({"title", header, "###2;1;2", row(S, 0, "a0"), row(S + 10, 1, "b0"), row(S + 1000, 0, "a1"),
              "Total;2", header, "###2;1;2", row(S, 0, "x0"), row(S + 10, 1, "y0"), row(S + 500, 0, "x1"),
              row(S + 1000, 0, "x2"), "end"});
    EXPECT_EQ(merge(raw),
              crlf({"title", header, "01.01.2026;00:00:00.000;a0;b0", "01.01.2026;00:00:01.000;a1", "Total;2", header,
                    "01.01.2026;00:00:00.000;x0;y0", "01.01.2026;00:00:00.500;x1", "01.01.2026;00:00:01.000;x2"}));
}

// Memory runs high while an instrument pauses: lines no longer wait for it,
// and its rows that come after their time was written are counted and
// logged, not left out unsaid.
TEST_F(Merge, RowsLateAfterHighMemoryAreLogged) {
    std::string raw = crlf({"###2;1;2"});
    for (int k = 0; k < 2000; ++k) {
        raw += row(S + 100LL * k, 0, std::to_string(k)) + "\r\n";
        if (k < 100 || k >= 1500) raw += row(S + 100LL * (k - (k >= 1500 ? 1400 : 0)) + 10, 1, "p") + "\r\n";
    }
    vextest::LogCapture log;
    setDefaultClock(std::make_shared<TickingClock>());
    std::ifstream in = workFile(raw);
    service.highMemRows = 300;
    service.lowMemRows = 200;
    service.SortMeasures(in);
    setDefaultClock(nullptr);
    EXPECT_TRUE(log.contains("Export Memcheck highmemusage"));
    EXPECT_LT(service.CheckMeastableCounters(2), 1000u);
    while (service.Sort_Write(true)) {
    }
    const std::vector<std::string> late = log.matching("rows came after lines past their time were written");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_NE(late.front().find("SortMeasures: 500 rows came"), std::string::npos) << late.front();
    EXPECT_TRUE(log.contains(" rows older than the window of their line left out"));
}

}  // namespace
