#pragma once
// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.

#include <string>

namespace vextest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return strPath; }
    std::string file(const std::string& name) const { return strPath + "/" + name; }

private:
    std::string strPath;
};

// Whole contents of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace vextest
