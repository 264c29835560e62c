#include "database/SelectStatement.h"

#include "database/SqlIdentifier.h"

#include <boost/algorithm/string.hpp>

#include <set>
#include <stdexcept>

namespace TALVERON {
namespace Database {

namespace {

bool bIsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Names before '(' must be one of these; nothing else may call a function.
bool bKnownFunction(std::string name) {
    static const std::set<std::string> known{"count", "min",   "max",    "sum",   "avg",    "total", "cast",
                                             "lower", "upper", "length", "abs",   "round",  "ifnull", "coalesce"};
    boost::algorithm::to_lower(name);
    return known.count(name) != 0;
}

// An aggregate column: only names, known functions, parentheses, '*', ',' and
// blanks, so no literal, operator or second statement can hide in it.
void vCheckExpression(const std::string& text) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (bIsNameChar(c)) {
            std::size_t end = i;
            while (end < text.size() && bIsNameChar(text[end])) ++end;
            std::size_t next = end;
            while (next < text.size() && text[next] == ' ') ++next;
            if (next < text.size() && text[next] == '(' && !bKnownFunction(text.substr(i, end - i))) {
                throw std::invalid_argument("unknown function in column \"" + text + "\"");
            }
            i = end;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c != '*' && c != ',' && c != ' ') throw std::invalid_argument("invalid column \"" + text + "\"");
        if (depth < 0) throw std::invalid_argument("unbalanced column \"" + text + "\"");
        ++i;
    }
    if (depth != 0) throw std::invalid_argument("unbalanced column \"" + text + "\"");
}

std::string strColumn(const std::string& column) {
    if (bIsIdentifier(column)) return strQuoteIdentifier(column);
    vCheckExpression(column);
    return column;
}

// "a DESC, b" -> "\"a\" DESC,\"b\""
std::string strOrder(const std::string& text) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, text, boost::algorithm::is_any_of(","));
    std::string out;
    for (std::string part : parts) {
        boost::algorithm::trim(part);
        std::vector<std::string> words;
        boost::algorithm::split(words, part, boost::algorithm::is_space(), boost::algorithm::token_compress_on);
        if (words.empty() || words.size() > 2) throw std::invalid_argument("invalid order \"" + text + "\"");
        std::string item = strQuoteIdentifier(words[0]);
        if (words.size() == 2) {
            const std::string dir = boost::algorithm::to_upper_copy(words[1]);
            if (dir != "ASC" && dir != "DESC") throw std::invalid_argument("invalid order \"" + text + "\"");
            item += " " + dir;
        }
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

}  // namespace

void SelectStatement::clear() {
    columns.clear();
    strTable.clear();
    where.clear();
    strOrderBy.clear();
    llLimit = 0;
}

void SelectStatement::addColumn(const std::string& name) { columns.push_back(name); }
void SelectStatement::setTable(const std::string& name) { strTable = name; }
void SelectStatement::setOrderBy(const std::string& text) { strOrderBy = text; }
void SelectStatement::setLimit(long long count) { llLimit = count; }

RenderedStatement SelectStatement::render() const {
    RenderedStatement out;
    out.strSQL = "SELECT ";
    if (columns.empty()) out.strSQL += "*";
    for (std::size_t i = 0; i < columns.size(); ++i) out.strSQL += (i ? "," : "") + strColumn(columns[i]);
    out.strSQL += " FROM " + strQuoteIdentifier(strTable) + where.strRender();
    out.values = where.getValues();
    if (!strOrderBy.empty()) out.strSQL += " ORDER BY " + strOrder(strOrderBy);
    if (llLimit > 0) {
        out.strSQL += " LIMIT ?";
        out.values.push_back(static_cast<long long>(llLimit));
    }
    return out;
}

}  // namespace Database
}  // namespace TALVERON
