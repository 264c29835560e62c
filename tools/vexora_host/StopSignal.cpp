#include "StopSignal.h"

#include "Logger.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace VexoraHost {

StopSignal::StopSignal() {
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignal::~StopSignal() {
    vStopped();
    if (waiter.joinable()) waiter.join();
}

void StopSignal::vStart(std::function<void()> stopAction) {
    action = std::move(stopAction);
    waiter = std::thread(&StopSignal::vWait, this);
}

void StopSignal::vStopped() {
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (bStopped) return;
        bStopped = true;
    }
    cv.notify_all();
    // A waiter still in sigwait is woken with a signal of its own.
    if (waiter.joinable() && waiter.get_id() != std::this_thread::get_id()) pthread_kill(waiter.native_handle(), SIGTERM);
}

void StopSignal::vWait() {
    int received = 0;
    sigwait(&set, &received);
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (bStopped) return;
    }
    TALVERON::Logger::Instance().Log("vexora_host: " + std::string(strsignal(received)) + ", stopping", 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds);
    action();
    std::unique_lock<std::mutex> lock(mtx);
    if (cv.wait_until(lock, deadline, [this] { return bStopped; })) return;
    TALVERON::Logger::Instance().Log("vexora_host: stop took longer than " + std::to_string(kStopSeconds) + " s, exit", 5);
    TALVERON::Logger::Instance().ForceFlushLog();
    _exit(3);
}

}  // namespace VexoraHost
