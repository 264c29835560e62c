#pragma once
// A counted reference on a shared service: taken when made, given back when
// reset or destroyed. Works with Singleton<T> and with the service sources
// of MemV7Service and CompensateService.

#include <utility>

namespace ZELMARK {
namespace Fieldlink {

template <typename T>
class ServiceRef {
public:
    using Take = T* (*)();
    using Release = void (*)();

    ServiceRef(Take take, Release release) : ptService(take()), fnRelease(release) {}
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    ~ServiceRef() { reset(); }

    void reset() {
        if (ptService != nullptr) fnRelease();
        ptService = nullptr;
    }
    T* get() const { return ptService; }
    T* operator->() const { return ptService; }
    explicit operator bool() const { return ptService != nullptr; }

private:
    T* ptService;
    Release fnRelease;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
