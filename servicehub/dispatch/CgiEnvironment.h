#pragma once
// The CGI parameters of an accepted FastCGI request ("NAME=value" entries of
// its environment), as the host hands them to the request wrapper.

#include <fcgiapp.h>

#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class CgiEnvironment {
public:
    explicit CgiEnvironment(const FCGX_Request& request) : envp(request.envp) {}

    // The value of parameter `name` ("REQUEST_METHOD", "PATH_INFO", ...); "" when absent.
    std::string get(const std::string& name) const;

private:
    char** envp;
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
