#include "TempDir.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>

namespace vextest {

TempDir::TempDir() {
    namespace fs = boost::filesystem;
    const fs::path p = fs::temp_directory_path() / fs::unique_path("vextest-%%%%-%%%%-%%%%");
    fs::create_directories(p);
    strPath = p.string();
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(strPath, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace vextest
