#include "Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using TALVERON::Singleton;

namespace {

struct Counted {
    static std::atomic<int> alive;
    static std::atomic<int> made;
    Counted() { ++alive; ++made; }
    ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};
std::atomic<int> Counted::made{0};

TEST(Singleton, FirstUserCreatesLastReleaseDeletes) {
    Counted* a = Singleton<Counted>::getInstance();
    Counted* b = Singleton<Counted>::getInstance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(Singleton<Counted>::getCount(), 2u);
    EXPECT_EQ(Counted::alive, 1);
    Singleton<Counted>::releaseInstance();
    EXPECT_EQ(Counted::alive, 1);
    Singleton<Counted>::releaseInstance();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_FALSE(Singleton<Counted>::exists());
    Singleton<Counted>::releaseInstance();  // one release too many is harmless
    EXPECT_EQ(Singleton<Counted>::getCount(), 0u);
    Singleton<Counted>::getInstance();      // a new life after the last release
    EXPECT_EQ(Counted::alive, 1);
    Singleton<Counted>::releaseInstance();
}

struct Shared {
    int value = 7;
};

TEST(Singleton, CountingIsThreadSafe) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Shared* s = Singleton<Shared>::getInstance();
                if (s->value != 7) ++wrong;
                Singleton<Shared>::releaseInstance();
            }
        });
    }
    Shared* held = Singleton<Shared>::getInstance();
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Singleton<Shared>::getCount(), 1u);
    EXPECT_EQ(Singleton<Shared>::getInstance(), held);  // held all along: never replaced
    Singleton<Shared>::releaseInstance();
    Singleton<Shared>::releaseInstance();
    EXPECT_FALSE(Singleton<Shared>::exists());
}

}  // namespace
