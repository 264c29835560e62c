#include "CompensateService.h"

#include "ServiceSource.h"

namespace ZELMARK {
namespace Fieldlink {

namespace {
ServiceSource<CompensateService>& source() {
    static ServiceSource<CompensateService> installed;
    return installed;
}
}  // namespace

void CompensateService::vInstall(Take take, Release release) { source().vInstall(take, release); }

CompensateService* CompensateService::ptTake() { return source().ptTake(); }

void CompensateService::vRelease() { source().vRelease(); }

}  // namespace Fieldlink
}  // namespace ZELMARK
