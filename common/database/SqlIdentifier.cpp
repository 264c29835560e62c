#include "database/SqlIdentifier.h"

#include <stdexcept>

namespace TALVERON {
namespace Database {

bool bIsIdentifier(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string strQuoteIdentifier(const std::string& name) {
    std::string out;
    vAppendQuotedIdentifier(out, name);
    return out;
}

void vAppendQuotedIdentifier(std::string& out, const std::string& name) {
    if (!bIsIdentifier(name)) throw std::invalid_argument("invalid SQL identifier \"" + name + "\"");
    out += '"';
    out += name;
    out += '"';
}

}  // namespace Database
}  // namespace TALVERON
