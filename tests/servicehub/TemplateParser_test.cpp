// The export template interpreter over the database facade, whose
// measurement file lies in a temporary folder and holds runs written
// straight into its tables.

#include "TemplateParser.h"

#include "DatabaseSettings.h"
#include "ExceptionLog.h"
#include "JV_Database.h"
#include "JsonText.h"
#include "Singleton.h"
#include "TempDir.h"
#include "database/SQLite.h"

#include <boost/filesystem.hpp>
#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace TALVERON;
using namespace TALVERON::Database;
using TALVERON::HighLevelCommunication::JV_Database;
using TALVERON::HighLevelCommunication::TemplateParser;
namespace fs = boost::filesystem;

namespace {

Json::Value json(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(JSON::parse(text, v)) << text;
    return v;
}

// The context of the exception and of every exception it wraps, outside in.
std::vector<std::string> chain(const ExceptionLog& e) {
    std::vector<std::string> texts{e.what()};
    std::string cause = e.cause();
    texts.push_back(cause);
    return texts;
}

class Templates : public ::testing::Test {
protected:
    Templates() : root(fs::canonical(dir.path()).string()) {
        Json::Value& r = document.getRootValue();
        vextest::setDatabaseSettings(r, root, VEX_MASTER_DB_DIR);
        r["USMG"]["USLI"] = json(R"([{"NAME":"admin","PASS":"usmg-secret"}])");
        r["CLNT"]["TOKN"] = "clnt-secret";
        r["INI"]["CONFIG"]["KEY"] = "ini-secret";
        r["SERV"]["INFO"]["VER"] = "1.2.19";
        r["SERV"]["NET"]["PSK"] = "net-secret";
        r["EXP"]["STAS"] = "1";
        r["MEM"]["MTAB"] = Json::Value(Json::arrayValue);
        facade = Singleton<JV_Database>::getInstance();
        facade->setMasterJSON(&document);
        facade->open();
        parser = std::make_unique<TemplateParser>();
        parser->setMasterJSON(&document);
        parser->sigResult.connect([this](std::string& text) { pieces.push_back(text); });
        parser->sigProgress.connect([this](unsigned p, unsigned zero, std::string text) {
            EXPECT_EQ(zero, 0u);
            EXPECT_EQ(text, "");
            progress.push_back(p);
        });
    }
    ~Templates() override {
        parser.reset();
        facade->close();
        Singleton<JV_Database>::releaseInstance();
    }

    // A finished run with its list entry and a value table holding `rows`
    // (ROWID, SValue); returns its id.
    long long addRun(const std::string& adr, const std::string& dim,
                     const std::vector<std::pair<long long, std::string>>& rows, const char* file = "run") {
        SQLite db(root + "/work/measurements.db");
        db.openConnection();
        db.executeStm("INSERT INTO zq_tbl_MEASURE_Collection (SDescription, DTStart, DTEnd) VALUES ('run', 1, 2)");
        const long long run = db.lastInsertRowId();
        db.executeStm("INSERT INTO zq_tbl_MEASURE_Element (NParentElementID, NType, NRefID) VALUES (0, 2, " +
                      std::to_string(run) + ")");
        const std::string table = "zq_tbl_MEASURE_Value_" + std::to_string(db.lastInsertRowId());
        db.executeStm("CREATE TABLE " + table + " (SValue TEXT)");
        for (const auto& row : rows) {
            std::string quoted;
            for (char c : row.second) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            db.executeStm("INSERT INTO " + table + " (ROWID, SValue) VALUES (" + std::to_string(row.first) + ", '" +
                          quoted + "')");
        }
        Json::Value entry;
        entry["ID"] = Json::Int64(run);
        entry["FILE"] = file;
        entry["ADR"] = json(adr);
        entry["DIM"] = json(dim);
        document.getRootValue()["MEM"]["MTAB"].append(entry);
        return run;
    }

    // Expands the template for the id; the output as one text.
    std::string expand(std::string text, const std::string& id) {
        parser->setParameterValue(TemplateParser::kMeasureIdName, id);
        parser->generateExport(text);
        std::string out;
        for (const std::string& p : pieces) out += p;
        return out;
    }

    // The contexts of the failure of `run`, outside in; empty when none.
    static std::vector<std::string> failure(const std::function<void()>& run) {
        try {
            run();
        } catch (const ExceptionLog& e) {
            return chain(e);
        }
        return {};
    }

    vextest::TempDir dir;
    std::string root;
    JSON::JSONObject document;
    JV_Database* facade = nullptr;
    std::unique_ptr<TemplateParser> parser;
    std::vector<std::string> pieces;
    std::vector<unsigned> progress;
};

// Two channels, the second missing at one time step.
const std::vector<std::pair<long long, std::string>> kTwoChannelRows = {
    {1, "{\"DU\":[1000,2000],\"ID\":1,\"M12\":[\"1.5\",\"2.5\"],\"M21\":[\"3\",null],\"SRC\":2}\n"},
    {2, "{\"DU\":[3000],\"ID\":1,\"M12\":[null],\"M21\":[\"4.25\"],\"SRC\":2}\n,"
        "{\"DU\":[4000],\"ID\":1,\"M12\":[\"-0.5\"],\"M21\":[\"5\"],\"SRC\":2}\n"}};

TEST_F(Templates, EveryInstructionExpandsInTemplateOrder) {
    const long long run = addRun(R"(["M12","M21"])", R"(["V","mA"])", kTwoChannelRows, "Boiler");
    const std::string id = std::to_string(run);
    EXPECT_EQ(Singleton<JV_Database>::getCount(), 2u);
    std::string text =
        "Export [%PATH($.MEM.MTAB[?(@.ID == %MEASUREID%)].FILE)%];%MEASUREID%\r\n"
        "[%PATH($.MEM.MTAB[?(@.ID == %MEASUREID%)].DIM)%]\r\n"
        "[%EXPORTDATA(MEASUREHEADER,%MEASUREID%,QUANDREL)%]\r\n"
        "[%EXPORTDATA(MEASURETABLE,%MEASUREID%,QUANDREL)%]";
    parser->setParameterValue(TemplateParser::kMeasureIdName, id);
    parser->generateExport(text);

    const std::vector<std::string> expected = {
        "Export ",
        "\"Boiler\"",
        ";" + id + "\r\n",
        "\"V\";\"mA\"",
        "\r\n",
        "\"DATE:\";\"TIME:\";\"M12 V\";\"M21 mA\"",
        "\r\n",
        "###2;1;2\r\n",
        "1000;0;1,5;3\r\n2000;0;2,5\r\n",
        "3000;1;4,25\r\n",
        "4000;0;-0,5;5\r\n",
        "",
    };
    EXPECT_EQ(pieces, expected);
    // Two paths and the header add one each; the two rows climb to 50.
    EXPECT_EQ(progress, (std::vector<unsigned>{1, 2, 3, 26, 50}));
    EXPECT_EQ(text.find("%MEASUREID%"), std::string::npos);
    EXPECT_NE(text.find("[?(@.ID == " + id + ")].FILE"), std::string::npos);
    parser.reset();
    EXPECT_EQ(Singleton<JV_Database>::getCount(), 1u);
}

TEST_F(Templates, PathWritesTheFirstNodeAsSeparatedText) {
    document.getRootValue()["MEM"]["T"] = json(R"({
        "texts": ["A", "B", null, "C"], "nullFirst": [null, "A"], "nullLast": ["A", null],
        "single": "A", "numbers": [1, 2], "gap": [1, null, 2], "object": {"b": 1, "a": 2},
        "list": [{"V": 1}, {"V": 2}], "noNames": [null, null], "twoGaps": ["A", null, null, "B"],
        "oneNull": [null], "nothing": null})");
    const struct {
        const char* path;
        const char* text;
        bool counted;
    } cases[] = {
        {"$.MEM.T.texts", "\"A\";\"B\";;\"C\"", true},
        {"$.MEM.T.nullFirst", ";\"A\"", true},
        {"$.MEM.T.nullLast", "\"A\";", true},
        {"$.MEM.T.single", "\"A\"", true},
        {"$.MEM.T.numbers", "1,2", true},
        {"$.MEM.T.gap", "1;,2", true},
        {"$.MEM.T.object", "{\"a\":2,\"b\":1}", true},
        {"$.MEM.T.list[*].V", "1", true},
        // Channels without a name or unit give empty fields, never "null".
        {"$.MEM.T.noNames", ";", true},
        {"$.MEM.T.twoGaps", "\"A\";;;\"B\"", true},
        {"$.MEM.T.oneNull", "", true},
        {"$.MEM.T.nothing", "", true},
        {"$.MEM.T.missing", "Empty Instruction: $.MEM.T.missing", false},
        {"$.MEM.T[", "Invalid Instruction: $.MEM.T[", false},
        {"", "Invalid Instruction: ", false},
    };
    for (const auto& c : cases) {
        pieces.clear();
        progress.clear();
        expand(std::string("[%PATH(") + c.path + ")%]", "1");
        EXPECT_EQ(pieces, (std::vector<std::string>{"", c.text, ""})) << c.path;
        EXPECT_EQ(progress, c.counted ? std::vector<unsigned>{1} : std::vector<unsigned>{}) << c.path;
    }
}

TEST_F(Templates, FixedTextAndBlocks) {
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"plain %MEASUREID% text\r\n", {"plain 7 text\r\n"}},
        {"[%PATH($.EXP.STAS)%][%PATH($.EXP.STAS)%]", {"", "\"1\"", "", "\"1\"", ""}},
        {"a [%PATH($.EXP.STAS)%", {"a "}},
        {"a [% PATH($.EXP.STAS) %] b", {"a ", " b"}},
        {"a [%path($.EXP.STAS)%] [%EXPORTDATA(OTHER,7,QUANDREL)%] [%UNKNOWN%]", {"a ", " ", " ", ""}},
        {"a [%PATH($.EXP\r\n.STAS)%]", {"a ", "Invalid Instruction: $.EXP\r\n.STAS", ""}},
    };
    for (const auto& c : cases) {
        pieces.clear();
        expand(c.text, "7");
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }

    pieces.clear();
    TemplateParser withoutId;
    withoutId.sigResult.connect([this](std::string& text) { pieces.push_back(text); });
    std::string text = "id=%MEASUREID%;";
    withoutId.generateExport(text);
    EXPECT_EQ(pieces, (std::vector<std::string>{"id=;"}));
    EXPECT_EQ(text, "id=;");
}

TEST_F(Templates, MalformedBlocksEndTheExport) {
    const struct {
        const char* text;
        std::vector<std::string> inner;
    } cases[] = {
        {"a[%]b", {"TemplateParser::generateExport() failed"}},
        {"a[%PATH)%]", {"TemplateParser::generateExport() failed", "TemplateParser::instructionReplace() failed"}},
        {"a[%EXPORTDATA)%]", {"TemplateParser::generateExport() failed", "TemplateParser::instructionReplace() failed"}},
    };
    for (const auto& c : cases) {
        pieces.clear();
        std::vector<std::string> texts = failure([&] { expand(c.text, "7"); });
        ASSERT_FALSE(texts.empty()) << c.text;
        EXPECT_EQ(texts[0], c.inner[0]) << c.text;
        if (c.inner.size() > 1) {
            EXPECT_EQ(texts[1], c.inner[1]) << c.text;
        }
        EXPECT_EQ(pieces, (std::vector<std::string>{"a"})) << c.text;
    }

    parser->setParameterValue(TemplateParser::kMeasureIdName, 7);
    std::string text = "a";
    EXPECT_EQ(failure([&] { parser->generateExport(text); }).at(0), "TemplateParser::generateExport() failed");
}

// A request's id is an integer or the export fails before any output;
// nothing of it can become an instruction or a part of a path.
TEST_F(Templates, HostileMeasureIdsAreRefused) {
    const long long run = addRun(R"(["M12"])", R"(["V"])", {}, "Boiler");
    const std::string id = std::to_string(run);
    const char* const hostile[] = {
        "1%]x[%PATH($.MEM.MTAB[0].FILE)%]",
        "1 || @.ID > 0",
        "1)].FILE)%][%PATH($.EXP.STAS",
        "$&",
        "",
        " 1",
        "0x1",
        "99999999999999999999",
    };
    for (const char* value : hostile) {
        pieces.clear();
        const std::vector<std::string> texts =
            failure([&] { expand("[%PATH($.MEM.MTAB[?(@.ID == %MEASUREID%)].FILE)%]%MEASUREID%", value); });
        EXPECT_EQ(texts, (std::vector<std::string>{"TemplateParser::generateExport() failed", "Invalid measure id, "
                                                   + std::string(value[0] == '9' ? "out of range" : "no integer")}))
            << value;
        EXPECT_TRUE(pieces.empty()) << value;
    }
    pieces.clear();
    EXPECT_EQ(expand("[%PATH($.MEM.MTAB[?(@.ID == %MEASUREID%)].FILE)%]", "+" + id),
              "\"Boiler\"");
}

// PATH reads the runs, the export's settings and the box's version only.
TEST_F(Templates, PathsOutsideTheExportSubtreesAreRefused) {
    addRun(R"(["M12"])", R"(["V"])", {}, "Boiler");
    const char* const refused[] = {
        "$", "$.INI", "$.INI.CONFIG.KEY", "$.CLNT", "$.CLNT.TOKN", "$.USMG", "$.USMG.USLI[0].PASS",
        "$.SERV", "$.SERV.NET", "$[*]", "$[0]", "$.MEMX", "$.SERV.INFOX",
    };
    for (const char* path : refused) {
        pieces.clear();
        progress.clear();
        expand(std::string("[%PATH(") + path + ")%]", "1");
        EXPECT_EQ(pieces, (std::vector<std::string>{"", std::string("Invalid Instruction: ") + path, ""})) << path;
        EXPECT_TRUE(progress.empty()) << path;
    }
    const struct {
        const char* path;
        const char* text;
    } allowed[] = {{"$.MEM.MTAB[0].FILE", "\"Boiler\""}, {"$.EXP.STAS", "\"1\""}, {"$.SERV.INFO.VER", "\"1.2.19\""}};
    for (const auto& a : allowed) {
        pieces.clear();
        EXPECT_EQ(expand(std::string("[%PATH(") + a.path + ")%]", "1"), a.text) << a.path;
    }
}

TEST_F(Templates, HeaderLines) {
    const long long plain = addRun(R"(["1_0","2"])", R"(["V","mA"])", {});
    const long long empty = addRun("[]", "[]", {});
    const long long shortDim = addRun(R"(["1","2"])", R"(["V"])", {});
    const long long noUnit = addRun(R"(["M12",null])", R"([null,"mA"])", {});
    document.getRootValue()["MEM"]["MTAB"].append(json(R"({"ID":900,"ADR":["1"]})"));
    const struct {
        std::string argument;
        const char* header;
    } cases[] = {
        {"MEASUREHEADER," + std::to_string(plain) + ",QUANDREL", "\"DATE:\";\"TIME:\";\"1.0 V\";\"2 mA\""},
        {"MEASUREHEADER," + std::to_string(empty) + ",QUANDREL", "\"DATE:\";\"TIME:\""},
        {"MEASUREHEADER," + std::to_string(shortDim) + ",QUANDREL", "\"DATE:\";\"TIME:\";\"1 V\";\"2 \""},
        {"MEASUREHEADER," + std::to_string(noUnit) + ",QUANDREL", "\"DATE:\";\"TIME:\";\"M12 \";\" mA\""},
        {"MEASUREHEADER,900,QUANDREL", "Invalid Dimension ADR vs. DIM"},
        {"MEASUREHEADER,901,QUANDREL", "Invalid Dimension ADR vs. DIM"},
        {"MEASUREHEADER," + std::to_string(plain) + ",CSV", ""},
        {"MEASUREHEADER, " + std::to_string(plain) + ", QUANDREL", ""},
        {"MEASUREHEADER", ""},
    };
    unsigned count = 0;
    for (const auto& c : cases) {
        pieces.clear();
        parser->instructionExportData(c.argument);
        EXPECT_EQ(pieces, (std::vector<std::string>{c.header})) << c.argument;
        EXPECT_EQ(progress.back(), ++count) << c.argument;
    }
    EXPECT_EQ(failure([&] { parser->instructionExportData("MEASUREHEADER,7)].X,QUANDREL"); }),
              (std::vector<std::string>{"TemplateParser::instructionExportData() failed",
                                        "TemplateParser::instructionExportDataHeader() failed"}));
}

TEST_F(Templates, RowLines) {
    std::vector<std::string> abc = {"A", "B", "C"};
    std::string format = "QUANDREL";
    const struct {
        const char* row;
        std::vector<std::string> lines;
    } cases[] = {
        // A middle channel without a value keeps its empty field.
        {R"({"DU":[1000,2000],"A":[null,"1.5"],"B":["2.25",null],"C":["3","4.5"]})",
         {"1000;1;2,25;3\r\n2000;0;1,5;;4,5\r\n"}},
        {R"({"DU":[1],"A":["12.5"],"B":["-0.5"],"C":["1.2.3"]})", {"1;0;12,5;-0,5;1,2.3\r\n"}},
        // Texts the merge would split or read as an open quote are quoted,
        // a quote inside doubled; a complete quoted text stays as it is.
        {R"({"DU":[1],"A":[""],"B":["\"x.y"],"C":[null]})", {"1;0;;\"\"\"x.y\"\r\n"}},
        {R"({"DU":[1],"A":["a;b"],"B":["x\"y;1.5"],"C":["\"q.r\""]})",
         {"1;0;\"a;b\";\"x\"\"y;1.5\";\"q.r\"\r\n"}},
        {R"({"DU":[1],"A":[2.5],"B":["no;"],"C":["3.5"]})", {"1;0;2,5;\"no;\";3,5\r\n"}},
        {R"({"DU":[1],"A":[0.1],"B":[7],"C":[true]})", {"1;0;0,1;7;true\r\n"}},
        {R"({"DU":[5],"A":[null],"C":[null]})", {"5\r\n"}},
        {R"({"DU":[5],"A":["1"],"B":"no list","C":[]})", {"5;0;1\r\n"}},
        {R"({"DU":[5],"C":["9"]}, {"ID":1}, {"DU":[6.0],"B":["8"]})", {"5;2;9\r\n", "", "6;1;8\r\n"}},
        {R"({"DU":[5],"A":["1"]} trailing)", {}},
    };
    for (const auto& c : cases) {
        pieces.clear();
        std::string row = c.row;
        parser->writeMeasureRow(row, abc, format);
        EXPECT_EQ(pieces, c.lines) << c.row;
    }

    pieces.clear();
    std::string row = R"({"DU":[1],"A":["1"]})";
    std::string other = "CSV";
    parser->writeMeasureRow(row, abc, other);
    EXPECT_TRUE(pieces.empty());
    std::vector<std::string> none;
    EXPECT_EQ(failure([&] { parser->writeMeasureRow(row, none, format); }),
              (std::vector<std::string>{"TemplateParser::writeMeasureRow() failed", "Invalid ADRs (writeMeasureRow)"}));
}

// The count is the number of groups the channels name, each once (one
// measuring table per instrument), then the group of every column.
TEST_F(Templates, TableMarkerCountsChannelGroups) {
    const struct {
        const char* adr;
        const char* marker;
    } cases[] = {
        {R"(["M12","M21"])", "###2;1;2\r\n"},
        {R"(["M10","M902","M911"])", "###3;1;90;91\r\n"},
        {R"(["M3","M7"])", "###1;0;0\r\n"},
        {R"(["M12","M3"])", "###2;1;0\r\n"},
        {R"(["","M99999999999999999999"])", "###2;0;922337203685477580\r\n"},
        // One instrument at group 5: one table, not six.
        {R"(["M051_2","M052_1","M053_0"])", "###1;5;5;5\r\n"},
        {R"(["M12","M21","M13"])", "###2;1;2;1\r\n"},
    };
    for (const auto& c : cases) {
        const long long run = addRun(c.adr, "[]", {});
        pieces.clear();
        parser->instructionExportData("MEASURETABLE," + std::to_string(run) + ",QUANDREL");
        EXPECT_EQ(pieces, (std::vector<std::string>{c.marker})) << c.adr;
    }
}

TEST_F(Templates, TableReadsItsRowsInBlocksAndClimbsToFifty) {
    std::vector<std::pair<long long, std::string>> rows;
    for (long long i = 1; i <= 10; ++i)
        rows.push_back({i, "{\"DU\":[" + std::to_string(i) + "],\"M12\":[\"" + std::to_string(i) + "\"]}"});
    const long long ten = addRun(R"(["M12"])", "[]", rows);
    // A ROWID far behind the others lies outside the blocks the count asks for.
    const long long gap = addRun(R"(["M12"])", "[]", {{1, R"({"DU":[1],"M12":["1"]})"}, {2, R"({"DU":[2],"M12":["2"]})"},
                                                       {250, R"({"DU":[250],"M12":["250"]})"}});

    parser->setParameterValue(TemplateParser::kMeasureIdName, std::to_string(ten));
    std::string text = "[%PATH($.EXP.STAS)%][%PATH($.EXP.STAS)%][%PATH($.EXP.STAS)%]"
                       "[%EXPORTDATA(MEASURETABLE,%MEASUREID%,QUANDREL)%]";
    parser->generateExport(text);
    EXPECT_EQ(progress, (std::vector<unsigned>{1, 2, 3, 7, 12, 17, 21, 26, 31, 35, 40, 45, 50}));
    EXPECT_EQ(pieces.size(), 7u + 1 + 10 + 1);
    EXPECT_EQ(pieces[7], "###1;1\r\n");
    EXPECT_EQ(pieces[8], "1;0;1\r\n");
    EXPECT_EQ(pieces[17], "10;0;10\r\n");

    // Above 50 already: every row reports 50.
    progress.clear();
    parser->instructionExportData("MEASURETABLE," + std::to_string(gap) + ",QUANDREL");
    EXPECT_EQ(progress, (std::vector<unsigned>{50, 50}));
    pieces.clear();
    progress.clear();
    for (int i = 0; i < 60; ++i) parser->instructionExportData("MEASUREHEADER,1,CSV");
    parser->instructionExportData("MEASURETABLE," + std::to_string(gap) + ",QUANDREL");
    EXPECT_EQ(std::vector<unsigned>(progress.end() - 2, progress.end()), (std::vector<unsigned>{50, 50}));
    EXPECT_EQ(pieces.back(), "2;0;2\r\n");
}

TEST_F(Templates, TableFailures) {
    const long long run = addRun(R"(["M12"])", "[]", {{1, R"({"DU":[1],"M12":["1"]})"}});
    document.getRootValue()["MEM"]["MTAB"].append(json(R"({"ID":900,"ADR":[]})"));
    const struct {
        std::string argument;
        std::vector<std::string> contexts;
    } cases[] = {
        {"MEASURETABLE,,QUANDREL", {"TemplateParser::instructionExportData() failed",
                                    "TemplateParser::instructionExportDataTable() failed"}},
        {"MEASURETABLE,7a,QUANDREL", {"TemplateParser::instructionExportData() failed",
                                      "TemplateParser::instructionExportDataTable() failed"}},
        {"MEASURETABLE, " + std::to_string(run) + ",QUANDREL",
         {"TemplateParser::instructionExportData() failed", "TemplateParser::instructionExportDataTable() failed"}},
        // No value table for the run: the facade's error.
        {"MEASURETABLE,900,QUANDREL", {"TemplateParser::instructionExportData() failed",
                                       "TemplateParser::instructionExportDataTable() failed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { parser->instructionExportData(c.argument); }), c.contexts);

    // Failures inside a template end it; what was emitted stays emitted.
    pieces.clear();
    const std::vector<std::string> texts =
        failure([&] { expand("a[%EXPORTDATA(MEASURETABLE,900,QUANDREL)%]b", "1"); });
    EXPECT_EQ(texts, (std::vector<std::string>{"TemplateParser::generateExport() failed",
                                               "TemplateParser::instructionReplace() failed"}));
    EXPECT_EQ(pieces, (std::vector<std::string>{"a"}));
}

// The template the box ships: its lines end in CR LF and the table comes
// last, at the start of a line, as the merge reads it.
TEST_F(Templates, ShippedCsvTemplate) {
    const long long run = addRun(R"(["M12","M21"])", R"(["V","mA"])", kTwoChannelRows, "Boiler");
    document.getRootValue()["MEM"]["MTAB"][0]["KB"] = json(R"(["Flow","Return"])");
    const std::string text = vextest::readFile(std::string(VEX_CONFIG_DIR) + "/templates/export_csv.tpl");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(expand(text, std::to_string(run)),
              "\"Measurement:\";\"Boiler\"\r\n"
              "\"Channels:\";\"Flow\";\"Return\"\r\n"
              "\"Units:\";\"V\";\"mA\"\r\n"
              "\"DATE:\";\"TIME:\";\"M12 V\";\"M21 mA\"\r\n"
              "###2;1;2\r\n"
              "1000;0;1,5;3\r\n2000;0;2,5\r\n3000;1;4,25\r\n4000;0;-0,5;5\r\n");
}

// The export thread ends an export from its progress slot; the
// interruption leaves the interpreter as it came, not as a failure text.
TEST_F(Templates, InterruptionFromTheProgressSlotPassesThrough) {
    const long long run = addRun(R"(["M12","M21"])", R"(["V","mA"])", kTwoChannelRows);
    parser->sigProgress.connect([this](unsigned, unsigned, std::string) {
        if (progress.size() == 2) throw boost::thread_interrupted();
    });
    EXPECT_THROW(expand("a[%EXPORTDATA(MEASUREHEADER,%MEASUREID%,QUANDREL)%]"
                        "[%EXPORTDATA(MEASURETABLE,%MEASUREID%,QUANDREL)%]b",
                        std::to_string(run)),
                 boost::thread_interrupted);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "\"DATE:\";\"TIME:\";\"M12 V\";\"M21 mA\"", "", "###2;1;2\r\n",
                                                "1000;0;1,5;3\r\n2000;0;2,5\r\n"}));
    // The next export starts afresh.
    pieces.clear();
    progress.clear();
    EXPECT_EQ(expand("[%PATH($.EXP.STAS)%]", "1"), "\"1\"");
    EXPECT_EQ(progress, (std::vector<unsigned>{1}));
}

}  // namespace
