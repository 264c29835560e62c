#pragma once
// Classifies an instrument's version answer: which kind of instrument it is
// and which major protocol version it speaks.

#include <string>

namespace ZELMARK {
namespace Fieldlink {

class TypCheck {
public:
    // Kind of instrument.
    enum GTYPE : unsigned char { GTYPE_OTHER = 0, GTYPE_AKKU = 1, GTYPE_RTA = 2 };

    // [0] unused by the check, [1] the battery-powered model, [2] the RTA device.
    inline static const std::string strTypTab[3] = {"(.*)", "(DORQA[ ]+7.[0-9]+)", "(RTA[ ]+7.[0-9]+)"};
    // One digit, a point, one or more digits.
    inline static const std::string strVersionExpr = "([0-9]\\.[0-9]+)";

    TypCheck();
    virtual ~TypCheck();

    // Searches the text for the RTA pattern, then for the battery model's;
    // the first one found replaces the text by its match. GTYPE_OTHER leaves
    // the text unchanged.
    GTYPE gtCheckGType(std::string& version);
    // The digit before the point of the first version number in the text
    // (low byte); 0 when there is none.
    unsigned char u8GetGVer(std::string& version);

    void vTChLog(const std::string& text, int severity);
};

}  // namespace Fieldlink
}  // namespace ZELMARK
