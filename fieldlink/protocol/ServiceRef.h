#pragma once
// A counted reference on a shared service: taken by take(), given back when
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

    // Holds nothing yet, so that the owner decides when the service is taken.
    ServiceRef(Take take, Release release) : fnTake(take), fnRelease(release) {}
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    ~ServiceRef() { reset(); }

    // A reference, unless one is held already; the result stays null when
    // the source has no service.
    void take() {
        if (ptService == nullptr) ptService = fnTake();
    }
    void reset() {
        if (ptService != nullptr) fnRelease();
        ptService = nullptr;
    }
    T* get() const { return ptService; }
    T* operator->() const { return ptService; }
    explicit operator bool() const { return ptService != nullptr; }

private:
    T* ptService = nullptr;
    Take fnTake;
    Release fnRelease;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
