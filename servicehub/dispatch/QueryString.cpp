#include "QueryString.h"

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes '+' and %HH into `out`; false on a malformed escape.
bool decode(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return true;
}

}  // namespace

bool QueryString::parse(const std::string& query) {
    values.clear();
    std::map<std::string, std::string> parsed;
    std::size_t at = 0;
    while (at < query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        at = end + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        std::string key;
        std::string value;
        if (!decode(pair.substr(0, eq), key) || key.empty()) return false;
        if (eq != std::string::npos && !decode(pair.substr(eq + 1), value)) return false;
        parsed.emplace(std::move(key), std::move(value));  // keeps the first
    }
    values = std::move(parsed);
    return true;
}

std::string QueryString::get(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? "" : it->second;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
