#pragma once
// Watches the mount directories of USB sticks. A stick counts as present
// while the mount table lists its device (or a partition of it) mounted on
// its directory. The watcher thread reads the table every poll interval and
// raises (mount directory, 1 present / 0 gone) on every change, on its own
// thread. One shared instance (Singleton<USBStatus>).

#include <boost/signals2/signal.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace TALVERON {

struct USBState {
    int iState = 0;  // 1 present, 0 gone
    std::string strDevicePath;
};

class USBStatus {
public:
    USBStatus() = default;
    ~USBStatus();  // closes
    USBStatus(const USBStatus&) = delete;
    USBStatus& operator=(const USBStatus&) = delete;

    // A known directory keeps its state and takes the new device path.
    void addUSBPath(const std::string& mountDirectory, const std::string& devicePath);
    // State 0 for a directory never added.
    USBState getUSBState(const std::string& mountDirectory);

    // Starts the watcher; its first pass runs at once.
    void open();
    // Stops the watcher and joins it. From a slot of the signal (the
    // watcher's own thread) it only asks it to stop; the next open, close or
    // the destructor joins it.
    void close();
    bool isOpen();

    boost::signals2::signal<void(std::string, int)> sigUSBStatus;

    // Root below which the mount table "proc/mounts" is read ("" for "/").
    static void vSetMountRoot(const std::string& root);
    static std::string strGetMountRoot();
    static void vSetPollMillis(unsigned ms);  // 1000 by default

    // True when the mount table text lists the device or one of its
    // partitions mounted on the directory.
    static bool bMountedIn(const std::string& mountTable, const std::string& mountDirectory,
                           const std::string& devicePath);

private:
    void vWatcherThread();
    void vPoll();
    void vJoinFinished();

    std::mutex mtx;
    std::condition_variable cvWake;
    std::map<std::string, USBState> paths;
    std::thread thWatcher;
    bool bStop = false;
    bool bRunning = false;
    bool bTableMissing = false;
};

}  // namespace TALVERON
