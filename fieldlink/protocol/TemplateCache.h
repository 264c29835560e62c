#pragma once
// Reply-key templates split once: the conversion spec a template records
// and its path format with the places of its "%d" indices, for templates
// whose path does not depend on the request state. Owned by one protocol
// object (bus thread only); bounded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace ZELMARK {
namespace Fieldlink {

class TemplateCache {
public:
    struct Group {
        bool bSplit = false;       // false: the template goes the general way
        bool bHasSpec = false;     // it records a conversion spec
        std::string strConv;       // the last spec, without its markers
        std::string strPath;       // the path format, "P@" and "@P" removed
        std::uint8_t u8Indices = 0;  // "%d" in strPath, at uAt[]
        std::uint16_t uAt[3] = {0, 0, 0};
    };

    // The template a table gives a key, with its split form.
    struct Keyed {
        std::string strGroup;  // empty: the table has none for the key
        Group group;
    };
    // A table's template of a key; empty when it has none.
    using Lookup = const std::string& (*)(const std::string& key);

    static constexpr std::size_t kMaxTemplates = 512;

    // The split form of a field group (conversion specs not yet replaced,
    // no extension specs handled); made on first use.
    const Group& get(const std::string& group);

    // The template of `key` in table `table` and its split form, looked up
    // with `lookup` on first use. A table gives a key the same template
    // each time; the keys of the last table used are kept.
    const Keyed& byKey(int table, const std::string& key, Lookup lookup);

    std::size_t size() const;
    std::size_t keys() const;

    // The path of a split group with its indices filled.
    static void vFill(const Group& group, const unsigned* index, std::string& out);

private:
    static Group split(const std::string& group);

    std::unordered_map<std::string, Group> mapGroups;
    std::unordered_map<std::string, Keyed> mapKeys;  // of table iKeyTable
    int iKeyTable = 0;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
