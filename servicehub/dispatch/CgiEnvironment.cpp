#include "CgiEnvironment.h"

#include <cstring>

namespace TALVERON {
namespace HighLevelCommunication {

std::string CgiEnvironment::get(const std::string& name) const {
    if (envp == nullptr) return "";
    for (char** entry = envp; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=') {
            return *entry + name.size() + 1;
        }
    }
    return "";
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
