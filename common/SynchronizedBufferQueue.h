#pragma once
// FIFO of owning items guarded by its own mutex. The owner sets the maximum
// size; a full queue refuses the item, which then stays with the caller.
// Threads that drain a queue wait on a condition variable of their owner.

#include "ExceptionLog.h"
#include "Logger.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace TALVERON {

template <typename T>
class SynchronizedBufferQueue {
public:
    static constexpr std::size_t kDefaultMaxSize = 1073741823;

    explicit SynchronizedBufferQueue(std::string name = "SyncQueue", std::size_t maxSize = kDefaultMaxSize)
        : strName(std::move(name)), uMaxSize(maxSize) {}
    virtual ~SynchronizedBufferQueue() = default;

    SynchronizedBufferQueue(const SynchronizedBufferQueue&) = delete;
    SynchronizedBufferQueue& operator=(const SynchronizedBufferQueue&) = delete;

    // Moves the item to the back. False when the queue is full: the item is untouched.
    bool enQueue(T& item) {
        {
            std::lock_guard<std::mutex> lock(mtx);
            if (dq.size() < uMaxSize) {
                dq.push_back(std::move(item));
                return true;
            }
        }
        Logger::Instance().Log("SyncQueue to big.", 2);
        return false;
    }

    // Moves the oldest item into `item`. False when empty: `item` is untouched.
    bool deQueue(T& item) {
        try {
            std::lock_guard<std::mutex> lock(mtx);
            if (dq.empty()) return false;
            item = std::move(dq.front());
            dq.pop_front();
            return true;
        } catch (std::exception& e) {
            VEX_THROW_LOG(e, "SynchronizedBufferQueue::deQueue() failed");
        }
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mtx);
        return dq.size();
    }

    void clear() {
        std::deque<T> old;
        {
            std::lock_guard<std::mutex> lock(mtx);
            old.swap(dq);
        }
    }

    void setMaxSize(std::size_t maxSize) {
        std::lock_guard<std::mutex> lock(mtx);
        uMaxSize = maxSize;
    }
    std::size_t maxSize() const {
        std::lock_guard<std::mutex> lock(mtx);
        return uMaxSize;
    }
    const std::string& name() const { return strName; }

private:
    const std::string strName;
    std::size_t uMaxSize;
    std::deque<T> dq;
    mutable std::mutex mtx;
};

}  // namespace TALVERON
