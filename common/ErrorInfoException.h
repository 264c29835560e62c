#pragma once
// The exception for invalid states and missing configuration. Its text is
// logged at error severity when it is built.

#include <stdexcept>
#include <string>

namespace TALVERON {

class ErrorInfoException : public std::runtime_error {
public:
    explicit ErrorInfoException(const std::string& text);
    int getCode() const { return -1; }
};

}  // namespace TALVERON
