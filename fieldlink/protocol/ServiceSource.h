#pragma once
// Where a shared service comes from: the take and release functions of its
// counted instance, installed at start-up (tests install fakes). Uninstall a
// source only when no reference taken from it is still held.

#include <mutex>

namespace ZELMARK {
namespace Fieldlink {

template <typename T>
class ServiceSource {
public:
    using Take = T* (*)();
    using Release = void (*)();

    ServiceSource() = default;
    // Starts with a source installed.
    ServiceSource(Take take, Release release) : fnTake(take), fnRelease(release) {}

    void vInstall(Take take, Release release) {
        std::lock_guard<std::mutex> lock(mtx);
        fnTake = take;
        fnRelease = release;
    }
    T* ptTake() {
        Take take;
        {
            std::lock_guard<std::mutex> lock(mtx);
            take = fnTake;
        }
        return take != nullptr ? take() : nullptr;
    }
    void vRelease() {
        Release release;
        {
            std::lock_guard<std::mutex> lock(mtx);
            release = fnRelease;
        }
        if (release != nullptr) release();
    }

private:
    std::mutex mtx;
    Take fnTake = nullptr;
    Release fnRelease = nullptr;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
