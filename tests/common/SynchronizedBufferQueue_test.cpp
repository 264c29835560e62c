#include "SynchronizedBufferQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

using TALVERON::SynchronizedBufferQueue;

namespace {

using Item = std::unique_ptr<int>;

TEST(SynchronizedBufferQueue, FifoOrderAndEmpty) {
    SynchronizedBufferQueue<Item> q("test");
    Item none;
    EXPECT_FALSE(q.deQueue(none));
    for (int i = 0; i < 3; ++i) {
        Item it = std::make_unique<int>(i);
        ASSERT_TRUE(q.enQueue(it));
        EXPECT_EQ(it, nullptr);  // moved in
    }
    EXPECT_EQ(q.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        Item out;
        ASSERT_TRUE(q.deQueue(out));
        EXPECT_EQ(*out, i);
    }
    Item kept = std::make_unique<int>(42);
    EXPECT_FALSE(q.deQueue(kept));
    EXPECT_EQ(*kept, 42);  // an empty queue leaves the argument alone
}

TEST(SynchronizedBufferQueue, FullQueueRefusesAndTheCallerKeepsTheItem) {
    SynchronizedBufferQueue<Item> q("small", 2);
    Item a = std::make_unique<int>(1), b = std::make_unique<int>(2), c = std::make_unique<int>(3);
    EXPECT_TRUE(q.enQueue(a));
    EXPECT_TRUE(q.enQueue(b));
    EXPECT_FALSE(q.enQueue(c));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c, 3);
    Item out;
    ASSERT_TRUE(q.deQueue(out));
    EXPECT_TRUE(q.enQueue(c));  // room again
    q.clear();
    EXPECT_EQ(q.size(), 0u);
}

// Producers and consumers on one queue; the consumers wait on a condition
// variable of their owner, as the system's threads do.
TEST(SynchronizedBufferQueue, ProducersAndConsumersLoseNothing) {
    constexpr int kProducers = 4, kPerProducer = 2000, kConsumers = 3;
    SynchronizedBufferQueue<Item> q("mt", 100);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<long> sum{0};
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};

    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                Item it;
                if (q.deQueue(it)) {
                    sum += *it;
                    ++taken;
                    continue;
                }
                std::unique_lock<std::mutex> lock(m);
                if (done && q.size() == 0) return;
                cv.wait_for(lock, std::chrono::milliseconds(1));
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kPerProducer; ++i) {
                Item it = std::make_unique<int>(p * kPerProducer + i);
                while (!q.enQueue(it)) std::this_thread::yield();  // full: retry with the same item
                cv.notify_one();
            }
        });
    }
    for (auto& t : producers) t.join();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();

    const long n = kProducers * kPerProducer;
    EXPECT_EQ(taken, n);
    EXPECT_EQ(sum, n * (n + 1) / 2);
}

}  // namespace
