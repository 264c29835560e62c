#pragma once
// The programming menu of a digital sensor on an instrument connector: up to
// 18 configuration lines and one parameter line, as the instrument sends them,
// turned into up to four display elements per line.
//
// A plain value type: every field lives inside the object (texts in fixed
// arrays, the line's value as a record index), so copies are independent.
// It does no input or output; one object per connector, used on one thread.

#include <cstdint>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

class SensorMenu {
public:
    static constexpr std::uint8_t kLines = 18;
    static constexpr std::uint8_t kRecords = 18;
    static constexpr std::uint8_t kRecordNone = 17;  // returned when no code matches
    static constexpr std::uint8_t kElements = 4;
    static constexpr std::uint8_t kChoices = 21;
    static constexpr std::uint16_t kLineTextMax = 700;
    static constexpr std::uint8_t kValueTextMax = 90;
    static constexpr std::uint8_t kElementTextMax = 89;
    static constexpr std::uint8_t kStatusError = 253;

    // One configuration line.
    struct SensorKonfig {
        char strText[kLineTextMax + 1];
        std::uint16_t uwConnector;
        std::uint8_t ubMValue;
        std::uint8_t bCodeFlag : 1;       // "?" with a code, or "!" with an "@" code
        std::uint8_t bPlainCodeFlag : 1;  // "!" with a plain code
        std::uint16_t uwParameterCode;
        std::uint8_t ubValueRecord;  // record the line shows (value, scaled value or text by kind)
        char chKind;                 // 'T', 'C', 'Z', 'N', 'A' or 'Y'
        std::uint8_t ubValuePos;     // element index of the "?" token
        std::string strChoice[kChoices];
        std::uint8_t ubLastChoice;
        std::uint8_t ubChoiceWidth;  // longest choice plus one
        std::uint8_t ubWidth;
        std::uint8_t ubDecimals;
        std::int32_t sdwMin;
        std::int32_t sdwMax;
        std::uint8_t ubTextWidth;
        std::uint8_t ubYesNoStyle;
        char strTrue[4];
        char strFalse[4];
    };

    // One value of the parameter line.
    struct FuehlerParameter {
        std::uint16_t uwCode;  // a lower-case letter, or first * 256 + second character
        std::int32_t sdwValue;   // the text as a fixed-point integer, point removed
        std::int32_t sdwScaled;  // the value at the decimals of the line that shows it
        char strText[kValueTextMax + 1];
        std::uint8_t ubPoint;  // digits after the decimal separator
        std::uint8_t ubExtra;  // number after "|"
    };

    // One display element of the interpreted line.
    struct LineParameter {
        std::uint16_t uwPos;  // three times the column given
        std::uint16_t uwLen;  // three times the character count
        std::uint8_t ubAlign;  // 0 none, 1 "^" centred, 2 ">" right
        std::uint8_t ubSize;   // 1, or the character '2' to '9'
        std::uint16_t uwCode;
        char strText[kValueTextMax + 1];
        std::uint8_t ubFlags;  // bit 0 "@" code, bit 1 "?" code
    };

    static constexpr const char* ubDigits = "0123456789ABCDEF";

    SensorMenu();
    SensorMenu(const SensorMenu&) = default;
    SensorMenu& operator=(const SensorMenu&) = default;
    virtual ~SensorMenu() = default;

    // ---- Queries ----
    const SensorKonfig* pstSensorGetSensorkonfig(std::uint8_t i) const;  // null above 17
    const LineParameter* pstSensorGetLineParameter() const;             // the four elements
    // The record whose code is line i's parameter code (record 17 when none).
    const FuehlerParameter* pstSensorGetFuehlerParameter(std::uint8_t i) const;
    // The record line i's value refers to (record 17 when none or i is above 17).
    const FuehlerParameter* pstSensorGetValueRecord(std::uint8_t i) const;
    std::uint8_t ubGetSensorParameterIndex(std::uint16_t code) const;  // 0 to 16, 17 when none
    std::uint8_t ubSensorGetLineIdxMax() const { return ubLastLine; }
    std::uint8_t ubSensorGetStatus() const { return ubStatus; }
    // Appends line i's choices as JSON strings separated by commas.
    void vGetInpTab(std::uint8_t i, std::string& out) const;

    // ---- Steps ----
    void vSensorStartMenue(std::uint8_t connector);
    // One menu line ("M<n>" or "i<nn> <text>"), NUL-terminated.
    void vSensorDecodeSkStr(const std::uint8_t* reply);
    // The parameter line ("a=12.5;b=!7;AB=x|3"), NUL-terminated.
    void vSensorDecodeParameter(const std::uint8_t* reply);
    // One step of the menu machine; returns the new status.
    std::uint8_t ubSensorMenue(std::uint8_t line);
    // Pass 1 reads the details of lines `line` to 17; pass 2 formats line `line`'s values.
    void vSensorConfigInterpret(std::uint8_t pass, std::uint8_t line);
    void vSMLog(std::string text, int severity) const;

    // ---- Text and number helpers on NUL-terminated strings ----
    // The caller's buffers must hold what each one writes.
    static std::uint16_t uwSensorConfigStrToCode(const char* p);
    static void vSensorMConfigCodeToStr(std::uint16_t code, char* out);  // 3 bytes
    static std::uint16_t uwStrCopy(char* dst, const char* src, std::uint16_t max);
    static char* pubStrToTok(char*& cursor, char delim);
    // Digits of v in base 8 to 16; other bases write nothing and give 0.
    static std::uint8_t ubStrUDWORD(std::uint32_t v, char* out, std::uint8_t base);
    static std::uint8_t ubStrSDWORD(std::int32_t v, char* out, std::uint8_t base);
    static void vStrReplaceChar(char* s, char a, char b);
    // Fixed-point text to integer (12.5 gives 125); commas in s become points.
    // A number beyond 32 bits gives the nearest limit and sets *overflow.
    static std::int32_t sdwStrToSDWORD(char* s, bool* overflow = nullptr);
    static void vStrClearPreChar(char* s, char c);
    static void vStrClearLeadingZero(char* s);
    static void vStrClearPostChar(char* s, char c);
    static std::uint8_t ubStrExpand(char* s, std::uint8_t len, std::uint8_t pos);
    static std::uint8_t ubStrSetLeadingZero(char* s, std::uint8_t w);
    static void vStrSetPoint(char* s, std::uint8_t len, std::uint8_t d);
    static void vStrClrPoint(char* s);
    static std::uint8_t ubStrGetPoint(const char* s);
    static std::uint8_t ubStrNumToVex(char* s, std::uint8_t w, std::uint8_t d);

private:
    bool bInterpretLine(std::uint8_t pass, std::uint8_t line, char*& cursor, bool& continuing);
    bool bInterpretToken(std::uint8_t pass, std::uint8_t line, char* token, std::uint8_t& k, bool& lineEnds);
    bool bInterpretValue(std::uint8_t pass, std::uint8_t line, const char* token, LineParameter& element);
    bool bSetElementText(LineParameter& element, const char* text);
    bool bFormatNumber(std::uint8_t line, FuehlerParameter& record);
    void vClearElements();
    void vError();

    SensorKonfig stKonfig[kLines];
    FuehlerParameter stRecord[kRecords];
    LineParameter stElement[kElements];
    char strParse[kLineTextMax + 1];
    std::uint8_t ubStatus;
    char strValueText[kValueTextMax + 1];  // sign ('-' or blank) and the formatted number
    std::uint8_t ubLastLine;
    std::uint8_t ubConnector;
    std::uint8_t ubMValue;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
