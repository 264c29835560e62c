#pragma once
// The watchdog's test of the web service: a plain HTTP/1.0 GET of an
// "http://host[:port][/path]" URL within a time-out.

#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

// True when the server answers with status 200 within `timeoutMs`. A URL of
// another form, a refused or closed connection, any other status and a
// time-out give false.
bool bHttpSelfTest(const std::string& url, int timeoutMs);

}  // namespace HighLevelCommunication
}  // namespace TALVERON
