// The USB watcher against a mount table in a temporary folder.

#include "FakeMountTable.h"
#include "USBStatus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using TALVERON::USBStatus;

namespace {

// Collects the watcher's signals and waits for them.
class Recorder {
public:
    void operator()(const std::string& path, int state) {
        std::lock_guard<std::mutex> lock(mtx);
        events.emplace_back(path, state);
        cv.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mtx);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= count; });
    }
    std::vector<std::pair<std::string, int>> seen() {
        std::lock_guard<std::mutex> lock(mtx);
        return events;
    }

private:
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<std::pair<std::string, int>> events;
};

class USBStatusTest : public ::testing::Test {
protected:
    USBStatusTest() {
        USBStatus::vSetPollMillis(5);
        usb.sigUSBStatus.connect([this](std::string path, int state) { recorder(path, state); });
    }
    ~USBStatusTest() override { USBStatus::vSetPollMillis(1000); }

    vextest::FakeMountTable mounts;
    Recorder recorder;
    USBStatus usb;
};

using Events = std::vector<std::pair<std::string, int>>;

TEST_F(USBStatusTest, SignalsPathAndStateWhenAStickComesAndGoes) {
    usb.addUSBPath("/media/usb0", "/dev/sda");
    usb.addUSBPath("/media/usb1/", "/dev/sdb");
    usb.open();
    EXPECT_TRUE(usb.isOpen());
    mounts.plug("/dev/sda1", "/media/usb0");
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(usb.getUSBState("/media/usb0").iState, 1);
    EXPECT_EQ(usb.getUSBState("/media/usb0").strDevicePath, "/dev/sda");
    EXPECT_EQ(usb.getUSBState("/media/usb1").iState, 0);
    mounts.pull("/media/usb0");
    ASSERT_TRUE(recorder.waitFor(2));
    mounts.plug("/dev/sdb", "/media/usb1");
    ASSERT_TRUE(recorder.waitFor(3));
    usb.close();
    EXPECT_EQ(recorder.seen(), (Events{{"/media/usb0", 1}, {"/media/usb0", 0}, {"/media/usb1", 1}}));
    EXPECT_EQ(usb.getUSBState("/media/never-added").iState, 0);
}

TEST_F(USBStatusTest, APathAddedWhileOpenIsSeenAtOnce) {
    mounts.plug("/dev/sdc1", "/media/late");
    USBStatus::vSetPollMillis(60000);  // only the wake-up of addUSBPath can find it in time
    usb.open();
    usb.addUSBPath("/media/late", "/dev/sdc");
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.seen(), (Events{{"/media/late", 1}}));
    usb.close();  // joins although the poll interval is a minute
    EXPECT_FALSE(usb.isOpen());
}

TEST_F(USBStatusTest, CloseJoinsTheWatcherAndOpenStartsItAgain) {
    usb.addUSBPath("/media/usb0", "/dev/sda");
    usb.open();
    usb.close();
    EXPECT_FALSE(usb.isOpen());
    mounts.plug("/dev/sda1", "/media/usb0");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.seen().empty());  // nobody watches any more
    EXPECT_EQ(usb.getUSBState("/media/usb0").iState, 0);
    usb.open();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(usb.getUSBState("/media/usb0").iState, 1);
}

TEST_F(USBStatusTest, CloseFromItsOwnSignalDoesNotHang) {
    usb.addUSBPath("/media/usb0", "/dev/sda");
    usb.sigUSBStatus.connect([this](std::string, int) { usb.close(); });
    usb.open();
    mounts.plug("/dev/sda1", "/media/usb0");
    ASSERT_TRUE(recorder.waitFor(1));
    usb.close();  // joins the watcher that stopped itself
    EXPECT_FALSE(usb.isOpen());
}

TEST_F(USBStatusTest, MissingMountTableCountsAsGone) {
    usb.addUSBPath("/media/usb0", "/dev/sda");
    mounts.plug("/dev/sda1", "/media/usb0");
    usb.open();
    ASSERT_TRUE(recorder.waitFor(1));
    USBStatus::vSetMountRoot(mounts.root() + "/nowhere");
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.seen().back(), (std::pair<std::string, int>{"/media/usb0", 0}));
}

TEST(USBStatusMountTable, WhatCountsAsMounted) {
    const struct {
        const char* table;
        const char* directory;
        const char* device;
        bool mounted;
    } cases[] = {
        {"/dev/sda1 /media/usb0 vfat rw 0 0\n", "/media/usb0", "/dev/sda1", true},
        {"/dev/sda1 /media/usb0 vfat rw 0 0\n", "/media/usb0/", "/dev/sda", true},
        {"/dev/mmcblk1p2 /media/sd vfat rw 0 0\n", "/media/sd", "/dev/mmcblk1", true},
        {"/dev/sdab1 /media/usb0 vfat rw 0 0\n", "/media/usb0", "/dev/sda", false},
        {"/dev/sdb1 /media/usb0 vfat rw 0 0\n", "/media/usb0", "/dev/sda", false},
        {"/dev/sda1 /media/usb01 vfat rw 0 0\n", "/media/usb0", "/dev/sda", false},
        {"/dev/sda1 /media/usb0/x vfat rw 0 0\n", "/media/usb0", "/dev/sda", false},
        {"/dev/sda1 /media/my\\040stick vfat rw 0 0\n", "/media/my stick", "/dev/sda", true},
        {"/dev/sda1 /media/usb0 vfat rw 0 0\n", "/media/usb0", "", true},
        {"garbage\n\n/dev/sda1\n", "/media/usb0", "/dev/sda", false},
        {"", "/media/usb0", "/dev/sda", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(USBStatus::bMountedIn(c.table, c.directory, c.device), c.mounted)
            << c.table << " dir " << c.directory << " dev " << c.device;
    }
}

}  // namespace
