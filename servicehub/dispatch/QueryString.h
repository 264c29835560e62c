#pragma once
// A URL query "k=v&k2=v2", parsed strictly: '+' and %HH are decoded, a key
// may come without '=' (empty value), the first of duplicate keys wins.
// A malformed escape or an empty key refuses the whole query.

#include <map>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class QueryString {
public:
    // False, and no keys kept, when the query is malformed.
    bool parse(const std::string& query);
    // The decoded value of `key`; "" when absent.
    std::string get(const std::string& key) const;

private:
    std::map<std::string, std::string> values;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
