#include "TypCheck.h"

#include "ExceptionLog.h"
#include "Logger.h"

#include <boost/regex.hpp>

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Replaces the text by group 1 of the first match; false when none.
bool bTakeMatch(std::string& text, const std::string& expression) {
    const boost::regex re(expression, boost::regex::perl);
    boost::smatch found;
    if (!boost::regex_search(text, found, re)) return false;
    text = found[1].str();
    return true;
}

}  // namespace

TypCheck::TypCheck() = default;

TypCheck::~TypCheck() = default;

TypCheck::GTYPE TypCheck::gtCheckGType(std::string& version) {
    try {
        if (bTakeMatch(version, strTypTab[GTYPE_RTA])) return GTYPE_RTA;
        if (bTakeMatch(version, strTypTab[GTYPE_AKKU])) return GTYPE_AKKU;
        return GTYPE_OTHER;
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "TypCheck::gtCheckGType() failed");
    }
}

unsigned char TypCheck::u8GetGVer(std::string& version) {
    try {
        std::string number = version;
        if (!bTakeMatch(number, strVersionExpr)) return 0;
        return static_cast<unsigned char>(std::stoul(number.substr(0, number.find('.'))) & 0xFF);
    } catch (const std::exception& e) {
        VEX_THROW_LOG(e, "TypCheck::u8GetGVer() failed");
    }
}

void TypCheck::vTChLog(const std::string& text, int severity) {
    TALVERON::Logger::Instance().Log("TypCheck: " + text, severity);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
