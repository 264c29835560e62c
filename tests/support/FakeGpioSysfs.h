#pragma once
// A sysfs GPIO folder in a temporary directory ("export", "unexport" and
// gpio<n>/{direction,value} for the lines given), installed as the board
// gpio module's root; the destructor restores the default root.

#include "TempDir.h"

#include <initializer_list>
#include <string>

namespace vextest {

class FakeGpioSysfs {
public:
    explicit FakeGpioSysfs(std::initializer_list<int> lines);
    ~FakeGpioSysfs();
    FakeGpioSysfs(const FakeGpioSysfs&) = delete;
    FakeGpioSysfs& operator=(const FakeGpioSysfs&) = delete;

    const std::string& root() const { return dir.path(); }
    std::string path(const std::string& name) const { return dir.file(name); }
    // Whole bytes of a file below the root ("gpio17/value", "export").
    std::string bytes(const std::string& name) const { return readFile(dir.file(name)); }
    void write(const std::string& name, const std::string& text) const { writeFile(dir.file(name), text); }
    // Level of a line: the first character of its value file, as 0 or 1.
    int value(int line) const;
    // Takes away a line's folder, or makes it (value 0).
    void remove(int line) const;
    void add(int line) const;

private:
    TempDir dir;
};

}  // namespace vextest
