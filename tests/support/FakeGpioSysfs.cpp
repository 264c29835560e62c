#include "FakeGpioSysfs.h"

#include "board/gpio.h"

#include <boost/filesystem.hpp>

namespace vextest {

FakeGpioSysfs::FakeGpioSysfs(std::initializer_list<int> lines) {
    writeFile(dir.file("export"), "");
    writeFile(dir.file("unexport"), "");
    for (int line : lines) add(line);
    gpio_set_root(dir.path().c_str());
}

FakeGpioSysfs::~FakeGpioSysfs() { gpio_set_root(nullptr); }

int FakeGpioSysfs::value(int line) const {
    const std::string text = bytes("gpio" + std::to_string(line) + "/value");
    return !text.empty() && text[0] == '1' ? 1 : 0;
}

void FakeGpioSysfs::remove(int line) const {
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir.file("gpio" + std::to_string(line)), ec);
}

}  // namespace vextest

namespace vextest {

void FakeGpioSysfs::add(int line) const {
    const std::string folder = dir.file("gpio" + std::to_string(line));
    boost::filesystem::create_directories(folder);
    writeFile(folder + "/direction", "in\n");
    writeFile(folder + "/value", "0\n");
}

}  // namespace vextest
