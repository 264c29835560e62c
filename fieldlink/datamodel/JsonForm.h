#pragma once
// The device side's JSON vocabulary and the writers of instruction telegrams.
//
// The texts are inline static members so that they are initialised before any
// static of a file that includes this header.

#include "Telegram.h"

#include <json/value.h>

#include <string>

namespace ZELMARK {
namespace Fieldlink {

class JsonForm {
public:
    // Telegram templates.
    inline static const std::string strDataInstrSetValRaw =
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null},"MODE":0,"VAL":null}]}}})";
    inline static const std::string strDataInstrDelValRaw =
        R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":null},"MODE":0}]}}})";
    inline static const std::string strInstrSetMem =
        R"({"INST":{"SET":{"MEM":[{"FILE":null,"SRC": 1,"ID":-1,"ATR": 10,"ADR":[null],"DIM":[null],"KB":[null],"DU":[null]}]}}})";
    inline static const std::string strInstrSetMem_i = R"({"SRC": 1,"ID":-1,"ATR": 10,"DU":[null]})";
    inline static const std::string strQdScanDummy =
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.DATA.G[%d].TRAN.RESP"},"MODE":0,"VAL":""}]}}})";

    // Targets and values of a request telegram's SET entries, in entry order.
    inline static const std::string strPthInstrSetPath = "$.INST.SET.VAL[*].DEST.PATH";
    inline static const std::string strPthInstrSetVal = "$.INST.SET.VAL[*].VAL";

    // ---- Writers of instruction entries ----

    // Write SET entry `index` of "INST"."SET"."VAL": a copy of entry 0 with
    // its own path, value and mode. Callers count the entries of one telegram
    // (SET and DEL together) and pass 0, 1, 2, ... in turn.
    static void vInstrSetVal(Json::Value& root, unsigned int index, std::string& path, Json::Value& value,
                             unsigned int mode, bool log);
    static void vInstrSetVal(TALVERON::Telegram* telegram, unsigned int index, std::string path, Json::Value& value,
                             unsigned int mode, bool log);
    // Write DEL entry `index` of "INST"."DEL"."VAL".
    static void vInstrDelVal(Json::Value& root, unsigned int index, std::string& path, unsigned int mode);
    static void vInstrDelVal(TALVERON::Telegram* telegram, unsigned int index, std::string path, unsigned int mode);

    // ---- Vocabulary: key names, paths, node templates, reply-key tables (JsonForm.cpp) ----

    // ---- Conversions of the instruments' text forms (JsonFormConversions.cpp) ----
};

}  // namespace Fieldlink
}  // namespace ZELMARK
