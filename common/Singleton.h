#pragma once
// Reference-counted shared instance: the first getInstance() creates it, the
// release that brings the count back to 0 deletes it.

#include <mutex>

namespace TALVERON {

template <typename T>
class Singleton {
public:
    static T* getInstance() {
        std::lock_guard<std::mutex> lock(mutex());
        if (instance() == nullptr) instance() = new T();
        ++count();
        return instance();
    }

    static void releaseInstance() {
        T* doomed = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (count() == 0) return;
            if (--count() == 0) {
                doomed = instance();
                instance() = nullptr;
            }
        }
        delete doomed;  // outside the lock: a destructor may take other singletons
    }

    static unsigned getCount() {
        std::lock_guard<std::mutex> lock(mutex());
        return count();
    }

    static bool exists() {
        std::lock_guard<std::mutex> lock(mutex());
        return instance() != nullptr;
    }

    Singleton() = delete;

private:
    static T*& instance() {
        static T* p = nullptr;
        return p;
    }
    static unsigned& count() {
        static unsigned n = 0;
        return n;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

}  // namespace TALVERON
