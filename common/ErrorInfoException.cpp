#include "ErrorInfoException.h"

#include "Logger.h"

namespace TALVERON {

ErrorInfoException::ErrorInfoException(const std::string& text) : std::runtime_error(text) {
    Logger::Instance().Log(text, 4);
}

}  // namespace TALVERON
