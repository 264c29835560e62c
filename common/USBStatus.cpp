#include "USBStatus.h"

#include "ExceptionLog.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace TALVERON {

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
std::string& mountRoot() {
    static std::string root;
    return root;
}
std::atomic<unsigned> pollMillis{1000};

std::string strWithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The mount table writes blanks and a few other characters as "\ooo".
std::string strUnescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// "/dev/sda" covers "/dev/sda1"; "/dev/mmcblk0" covers "/dev/mmcblk0p1".
bool bSameDevice(const std::string& source, const std::string& device) {
    if (device.empty()) return true;
    if (source.compare(0, device.size(), device) != 0) return false;
    std::string rest = source.substr(device.size());
    if (rest.empty()) return true;
    if (rest[0] == 'p' && rest.size() > 1) rest.erase(0, 1);
    return rest.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

void USBStatus::vSetMountRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    mountRoot() = root;
}

std::string USBStatus::strGetMountRoot() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return mountRoot();
}

void USBStatus::vSetPollMillis(unsigned ms) { pollMillis = ms; }

bool USBStatus::bMountedIn(const std::string& mountTable, const std::string& mountDirectory,
                           const std::string& devicePath) {
    const std::string directory = strWithoutTrailingSlash(mountDirectory);
    std::istringstream lines(mountTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string source, target;
        if (!(fields >> source >> target)) continue;
        if (strWithoutTrailingSlash(strUnescaped(target)) == directory && bSameDevice(strUnescaped(source), devicePath)) {
            return true;
        }
    }
    return false;
}

USBStatus::~USBStatus() {
    try {
        close();
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "USBStatus::~USBStatus() failed", __FILE__, __LINE__);
    }
}

void USBStatus::addUSBPath(const std::string& mountDirectory, const std::string& devicePath) {
    {
        std::lock_guard<std::mutex> lock(mtx);
        paths[strWithoutTrailingSlash(mountDirectory)].strDevicePath = devicePath;
    }
    cvWake.notify_all();  // look at it now rather than a poll interval later
}

USBState USBStatus::getUSBState(const std::string& mountDirectory) {
    std::lock_guard<std::mutex> lock(mtx);
    const auto found = paths.find(strWithoutTrailingSlash(mountDirectory));
    return found == paths.end() ? USBState() : found->second;
}

void USBStatus::vJoinFinished() {
    if (thWatcher.joinable() && thWatcher.get_id() != std::this_thread::get_id()) thWatcher.join();
}

void USBStatus::open() {
    try {
        std::unique_lock<std::mutex> lock(mtx);
        if (bRunning && !bStop) return;
        lock.unlock();
        vJoinFinished();  // a watcher asked to stop from its own slot
        lock.lock();
        bStop = false;
        if (thWatcher.joinable()) return;  // opened again from that slot: it goes on
        bRunning = true;
        thWatcher = std::thread(&USBStatus::vWatcherThread, this);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "USBStatus::open() failed");
    }
}

void USBStatus::close() {
    try {
        {
            std::lock_guard<std::mutex> lock(mtx);
            bStop = true;
        }
        cvWake.notify_all();
        vJoinFinished();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "USBStatus::close() failed");
    }
}

bool USBStatus::isOpen() {
    std::lock_guard<std::mutex> lock(mtx);
    return bRunning && !bStop;
}

void USBStatus::vWatcherThread() {
    Logger::Instance().Log("USBStatus starts " + strThreadIdentity(), 2);
    std::unique_lock<std::mutex> lock(mtx);
    while (!bStop) {
        lock.unlock();
        try {
            vPoll();
        } catch (std::exception& e) {
            ExceptionLog dropped(e, "USBStatus::vWatcherThread() failed", __FILE__, __LINE__);
        }
        lock.lock();
        cvWake.wait_for(lock, std::chrono::milliseconds(pollMillis.load()));
    }
    bRunning = false;
    lock.unlock();
    Logger::Instance().Log("USBStatus ends " + strThreadIdentity(), 2);
}

// Changes are raised outside the lock, so a slot may ask for states or add paths.
void USBStatus::vPoll() {
    std::ifstream in(strGetMountRoot() + "/proc/mounts");
    std::stringstream table;
    table << in.rdbuf();
    std::vector<std::pair<std::string, int>> changes;
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (!in.is_open() != bTableMissing) {
            bTableMissing = !in.is_open();
            Logger::Instance().Log(bTableMissing ? "USBStatus: mount table not readable, every stick counts as gone"
                                                 : "USBStatus: mount table readable again",
                                   bTableMissing ? 3 : 2);
        }
        for (auto& entry : paths) {
            const int state = bMountedIn(table.str(), entry.first, entry.second.strDevicePath) ? 1 : 0;
            if (state == entry.second.iState) continue;
            entry.second.iState = state;
            changes.emplace_back(entry.first, state);
        }
    }
    for (const auto& change : changes) {
        try {
            sigUSBStatus(change.first, change.second);
        } catch (std::exception& e) {
            ExceptionLog dropped(e, "USBStatus::vPoll() failed", __FILE__, __LINE__);
        }
    }
}

}  // namespace TALVERON
