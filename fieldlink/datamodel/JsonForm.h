#pragma once
// The device side's JSON vocabulary and the writers of instruction telegrams.
//
// The texts are inline static members so that they are initialised before any
// static of a file that includes this header.

#include "Telegram.h"

#include <json/value.h>

#include <cstdint>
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

    // Numbers. The instrument writes a number as a fixed-width digit string with
    // an implied decimal point and a leading "-" for negatives.

    // Decimal text to the instrument's digit string of `digits` digits, the last
    // `decimals` of them decimal places (cut, not rounded). False when the number
    // does not fit. Raises std::out_of_range on a text that is empty, or only
    // blanks and carriage returns.
    static bool bStrNumToVex(std::string& text, unsigned int digits, unsigned int decimals);
    // Pads a decimal text with "0" to `decimals` places (never cuts). False for a lone "-".
    static bool bStrNumFormat(std::string& text, unsigned int decimals);
    // As above; with `fixedPoint` a text without a point gets one `decimals`
    // places from its right end (leading zeros added when it is too short).
    static bool bStrNumFormat(std::string& text, unsigned int decimals, bool fixedPoint);
    // The first "," becomes "."; with `leadingZero` a separator in first place gets a "0" in front.
    static void vComToPoint(std::string& text, bool leadingZero);
    // Lays the value out as the digits of a format such as "%2.3f" (width before
    // and decimals after the point). A format with a non-digit width or precision
    // raises boost::bad_lexical_cast; a value that does not fit raises
    // std::out_of_range. On any error the value is left as it was given.
    static void fAsString(std::string& value, std::string format);
    // The value rounded (half away from zero) to the decimals of the format, or
    // to its own decimals for "%f" or an empty format. Text that is not a number
    // gives the largest finite double; a number beyond double raises ExceptionLog.
    static double fRound(std::string& value, std::string format);

    // Characters.
    static void vClearPreChar(std::string& text, char c);
    static void vDelChar(std::string& text, char c);
    static void vReplaceChar(std::string& text, char from, char to);

    // Comment functions "*J" "#J" "#N" "*P" "*T" "*R" (indices 1 to 6).
    // The key is compared whole and then set to the comment-function reply key "2$*#".
    static std::uint8_t u8CommentFunctionToIdx(std::string& key);
    // Replaces a leading comment-function prefix by that of `index` (none for
    // an index outside 1 to 6) and drops one trailing "!".
    static void vIdxToCommentFunction(std::uint8_t index, std::string& text);

    // Character sets: the instrument's single bytes are Latin-1, except 0xF8,
    // which is the degree sign.
    static void vReplaceNonVexoraChars(std::string& text);  // UTF-8 degree signs to 0xF8
    static void vToUtf8(std::string& text);                 // Latin-1 to UTF-8
    static void vReplaceVexoraChars(std::string& text);     // instrument text to UTF-8
    static void vToAnsi(std::string& text);                 // UTF-8 two-byte sequences to single bytes

    // Time ("12:30:45" with ':') or date ("24.12.2016" with '.') to the
    // instrument's form without separators (123045, 241216). Always true.
    static bool bStrTimeDateToVex(std::string& text, char separator);

    // Dotted paths: drop the first segment, or move it into `segment`.
    static void vDelPathSeg(std::string& path);
    static void vGetCutPathSeg(std::string& path, std::string& segment);

    // Log line with the class prefix.
    static void vFLog(std::string text, int severity);
};

}  // namespace Fieldlink
}  // namespace ZELMARK
