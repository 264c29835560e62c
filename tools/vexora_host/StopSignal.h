#pragma once
// SIGTERM and SIGINT for the host: blocked in every thread (construct it
// before any other thread starts) and taken by one waiting thread, which
// calls the stop action once. From the signal on, the process has
// kStopSeconds to call vStopped; a stop that takes longer is logged and the
// process ends with status 3.

#include <signal.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace VexoraHost {

class StopSignal {
public:
    static constexpr int kStopSeconds = 9;

    StopSignal();
    ~StopSignal();  // vStopped, then joins the waiting thread
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Starts the waiting thread with the action to run on a signal.
    void vStart(std::function<void()> stopAction);
    // The host has stopped; also ends a wait that saw no signal.
    void vStopped();

private:
    void vWait();

    sigset_t set;
    std::function<void()> action;
    std::mutex mtx;
    std::condition_variable cv;
    bool bStopped = false;
    std::thread waiter;
};

}  // namespace VexoraHost
