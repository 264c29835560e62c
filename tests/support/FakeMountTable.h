#pragma once
// A mount table "<root>/proc/mounts" for the USB watcher, in a temporary
// folder. Sticks are plugged and pulled by rewriting it whole (rename), so the
// watcher never reads half a table.

#include "TempDir.h"

#include <map>
#include <string>

namespace vextest {

class FakeMountTable {
public:
    FakeMountTable();  // also points USBStatus at this root; the destructor puts "" back
    ~FakeMountTable();
    FakeMountTable(const FakeMountTable&) = delete;
    FakeMountTable& operator=(const FakeMountTable&) = delete;

    void plug(const std::string& device, const std::string& mountDirectory);
    void pull(const std::string& mountDirectory);
    // Raw table text (fields escaped as the kernel writes them).
    void writeTable(const std::string& text);
    const std::string& root() const { return dir.path(); }

private:
    void rewrite();

    TempDir dir;
    std::map<std::string, std::string> mounts;  // directory -> device
};

}  // namespace vextest
