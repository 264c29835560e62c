#include "MemV7Service.h"

#include "ServiceSource.h"

namespace ZELMARK {
namespace Fieldlink {

namespace {
ServiceSource<MemV7Service>& source() {
    static ServiceSource<MemV7Service> installed;
    return installed;
}
}  // namespace

void MemV7Service::vInstall(Take take, Release release) { source().vInstall(take, release); }

MemV7Service* MemV7Service::ptTake() { return source().ptTake(); }

void MemV7Service::vRelease() { source().vRelease(); }

}  // namespace Fieldlink
}  // namespace ZELMARK
