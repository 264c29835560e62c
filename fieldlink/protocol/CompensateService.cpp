#include "CompensateService.h"

#include "Compensate.h"
#include "ServiceSource.h"
#include "Singleton.h"

namespace ZELMARK {
namespace Fieldlink {

namespace {
CompensateService* takeCompensate() { return TALVERON::Singleton<Compensate>::getInstance(); }
void releaseCompensate() { TALVERON::Singleton<Compensate>::releaseInstance(); }

// The real relay unless another source is installed.
ServiceSource<CompensateService>& source() {
    static ServiceSource<CompensateService> installed(&takeCompensate, &releaseCompensate);
    return installed;
}
}  // namespace

void CompensateService::vInstall(Take take, Release release) { source().vInstall(take, release); }

void CompensateService::vInstallDefault() { source().vInstall(&takeCompensate, &releaseCompensate); }

CompensateService* CompensateService::ptTake() { return source().ptTake(); }

void CompensateService::vRelease() { source().vRelease(); }

}  // namespace Fieldlink
}  // namespace ZELMARK
