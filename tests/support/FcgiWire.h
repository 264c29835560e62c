#pragma once
// The web server's side of FastCGI for tests: a responder request as records
// on a Unix socket and the answer read back, so the real libfcgi can be
// driven without a web server.

#include <map>
#include <string>

namespace vextest {

struct FcgiAnswer {
    std::string strOut;    // the STDOUT records' content
    int iAppStatus = -1;   // from END_REQUEST
    bool bEnded = false;   // END_REQUEST seen
};

// Connects to the FastCGI socket at `path`; -1 on failure.
int fcgiConnect(const std::string& path);
// BEGIN_REQUEST (responder, connection closed after), PARAMS and STDIN of request 1.
std::string fcgiRequest(const std::map<std::string, std::string>& parameters, const std::string& input);
// Reads records until END_REQUEST, end of stream or `timeoutMs`.
FcgiAnswer fcgiReadAnswer(int fd, int timeoutMs = 5000);
// Writes all of `bytes`; false on failure.
bool fcgiWriteAll(int fd, const std::string& bytes);

}  // namespace vextest
