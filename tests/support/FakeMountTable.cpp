#include "FakeMountTable.h"

#include "USBStatus.h"

#include <boost/filesystem.hpp>

namespace vextest {

FakeMountTable::FakeMountTable() {
    boost::filesystem::create_directories(dir.path() + "/proc");
    rewrite();
    TALVERON::USBStatus::vSetMountRoot(dir.path());
}

FakeMountTable::~FakeMountTable() { TALVERON::USBStatus::vSetMountRoot(""); }

void FakeMountTable::plug(const std::string& device, const std::string& mountDirectory) {
    mounts[mountDirectory] = device;
    rewrite();
}

void FakeMountTable::pull(const std::string& mountDirectory) {
    mounts.erase(mountDirectory);
    rewrite();
}

void FakeMountTable::rewrite() {
    std::string text = "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n/dev/root / ext4 rw,relatime 0 0\n";
    for (const auto& m : mounts) text += m.second + " " + m.first + " vfat rw,relatime 0 0\n";
    writeTable(text);
}

void FakeMountTable::writeTable(const std::string& text) {
    const std::string part = dir.path() + "/proc/mounts.part";
    writeFile(part, text);
    boost::filesystem::rename(part, dir.path() + "/proc/mounts");
}

}  // namespace vextest
