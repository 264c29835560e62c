#include "Vexora.h"

namespace ZELMARK {
namespace Fieldlink {

Vexora::~Vexora() = default;

void Vexora::vInterrupt() { bInterruptFlag.store(true); }

void Vexora::vClearInterrupt() { bInterruptFlag.store(false); }

void Vexora::vPushVexError(std::uint32_t code) {
    dqErrors.push_back(code);
    bErrorPending = true;
}

std::uint32_t Vexora::u32PopVexError() {
    if (dqErrors.empty()) return 0;
    const std::uint32_t code = dqErrors.front();
    dqErrors.pop_front();
    if (dqErrors.empty()) bErrorPending = false;
    return code;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
