// Any text as an export template, and what follows the first NUL byte as a
// stored value row. Every failure is an ExceptionLog; nothing outside the
// export's subtrees of the master JSON reaches the output; every table
// line ends in CR LF.
#include "ExceptionLog.h"
#include "JSONObject.h"
#include "JsonText.h"
#include "Logger.h"
#include "TemplateParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TALVERON::HighLevelCommunication::TemplateParser;

namespace {

const char* const kSecret = "fuzz-secret";

TALVERON::JSON::JSONObject& master() {
    static TALVERON::JSON::JSONObject doc(std::string(R"({
        "MEM":{"MTAB":[{"ID":7,"FILE":"Run","ADR":["M12","M21","M902"],"DIM":["V","mA",null]},
                       {"ID":8,"ADR":["1_0"],"DIM":[]}],"T":["A",null,"B",1,null,2.5,{"a":[null]}]},
        "EXP":{"STAS":"1","TPL":[{"ID":1}]},"SERV":{"INFO":{"VER":"1"},"NET":{"PSK":"fuzz-secret"}},
        "INI":{"KEY":"fuzz-secret"},"CLNT":{"TOKN":"fuzz-secret"},"USMG":{"PASS":"fuzz-secret"}})"));
    return doc;
}

struct Sink {
    std::vector<std::string> pieces;
    bool leaked() const {
        for (const std::string& p : pieces)
            if (p.find(kSecret) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (TALVERON::Logger::Instance().setLevel(5), true);
    (void)quiet;
    static Sink sink;
    static TemplateParser* parser = [] {
        auto* p = new TemplateParser();  // kept: the facade reference lives as long as the process
        p->setMasterJSON(&master());
        p->setParameterValue(TemplateParser::kMeasureIdName, std::string("7"));
        p->sigResult.connect([](std::string& text) { sink.pieces.push_back(text); });
        return p;
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string templateText = input.substr(0, nul);
    std::string text = templateText;

    sink.pieces.clear();
    try {
        parser->generateExport(text);
    } catch (const TALVERON::ExceptionLog&) {
    }
    // Fixed text and the echo of a refused path repeat the template's own text.
    if (templateText.find(kSecret) == std::string::npos && sink.leaked()) __builtin_trap();

    if (nul == std::string::npos) return 0;
    std::string row = input.substr(nul + 1);
    std::vector<std::string> adr = {"M12", "M21", "M902"};
    std::string format = TemplateParser::kFormatQuandrel;
    sink.pieces.clear();
    try {
        parser->writeMeasureRow(row, adr, format);
    } catch (const TALVERON::ExceptionLog&) {
    }
    for (const std::string& line : sink.pieces) {
        if (!line.empty() && line.compare(line.size() - std::min<std::size_t>(2, line.size()), 2, "\r\n") != 0)
            __builtin_trap();
    }
    return 0;
}
