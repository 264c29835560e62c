#include "VexoraV7.h"

namespace ZELMARK {
namespace Fieldlink {

// Not yet encoded: nothing is programmed.
int VexoraV7::_ProgValueG(std::string&) { return 0; }
int VexoraV7::_ProgValueM_(std::string&, unsigned char) { return 0; }
int VexoraV7::_ProgValueM(std::string&) { return 0; }
int VexoraV7::_ProgValueA_(std::string&) { return 0; }
int VexoraV7::_ProgValueP(std::string&) { return 0; }

}  // namespace Fieldlink
}  // namespace ZELMARK
