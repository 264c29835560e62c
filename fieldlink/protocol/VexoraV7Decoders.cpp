// The reply decoders of the protocol object. Each takes its line from the
// mailbox (answer, line start and end) and writes through the template
// interpreter. Not filled yet: each one logs at trace that it decoded
// nothing, so jobs whose replies need them end without new data.

#include "VexoraV7.h"

namespace ZELMARK {
namespace Fieldlink {

namespace {
const char* const kNotDecoded = ": not decoded yet";
}

void VexoraV7::vDecodeStatus() { vV7Log(std::string("vDecodeStatus") + kNotDecoded, 0); }

void VexoraV7::vDecodeMeas() { vV7Log(std::string("vDecodeMeas") + kNotDecoded, 0); }

void VexoraV7::vDecodeScan() { vV7Log(std::string("vDecodeScan") + kNotDecoded, 0); }

void VexoraV7::vDecodeMem(unsigned long) { vV7Log(std::string("vDecodeMem") + kNotDecoded, 0); }

void VexoraV7::vDecodeG() { vV7Log(std::string("vDecodeG") + kNotDecoded, 0); }

void VexoraV7::vDecodeSensorMenuLine() { vV7Log(std::string("vDecodeSensorMenuLine") + kNotDecoded, 0); }

}  // namespace Fieldlink
}  // namespace ZELMARK
