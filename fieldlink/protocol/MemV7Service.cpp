#include "MemV7Service.h"

#include "MemV7.h"
#include "ServiceSource.h"
#include "Singleton.h"

namespace ZELMARK {
namespace Fieldlink {

namespace {
MemV7Service* takeMemV7() { return TALVERON::Singleton<MemV7>::getInstance(); }
void releaseMemV7() { TALVERON::Singleton<MemV7>::releaseInstance(); }

// The real decoder unless another source is installed.
ServiceSource<MemV7Service>& source() {
    static ServiceSource<MemV7Service> installed(&takeMemV7, &releaseMemV7);
    return installed;
}
}  // namespace

void MemV7Service::vInstall(Take take, Release release) { source().vInstall(take, release); }

void MemV7Service::vInstallDefault() { source().vInstall(&takeMemV7, &releaseMemV7); }

MemV7Service* MemV7Service::ptTake() { return source().ptTake(); }

void MemV7Service::vRelease() { source().vRelease(); }

}  // namespace Fieldlink
}  // namespace ZELMARK
