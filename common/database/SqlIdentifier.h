#pragma once
// Table and column names enter SQL text only through here: checked against
// [A-Za-z0-9_]+ and put between double quotes.

#include <string>

namespace TALVERON {
namespace Database {

bool bIsIdentifier(const std::string& name);
// "name" in double quotes; std::invalid_argument when it is no identifier.
std::string strQuoteIdentifier(const std::string& name);
// The same, appended to `out`.
void vAppendQuotedIdentifier(std::string& out, const std::string& name);

}  // namespace Database
}  // namespace TALVERON
