#pragma once
// The libfcgi functions the request wrapper calls on an accepted request,
// as a table, so tests can plug in memory streams. `libfcgi()` is the real
// library; `release` frees what the host allocated for the request.

#include <fcgiapp.h>

namespace TALVERON {
namespace HighLevelCommunication {

struct FcgiCalls {
    int (*getStr)(char* buffer, int n, FCGX_Stream* stream);
    int (*putStr)(const char* text, int n, FCGX_Stream* stream);
    void (*setExitStatus)(int status, FCGX_Stream* stream);
    int (*fClose)(FCGX_Stream* stream);
    int (*getError)(FCGX_Stream* stream);
    void (*finish)(FCGX_Request* request);
    void (*free)(FCGX_Request* request, int close);
    // Deletes the request object itself once the wrapper is done with it.
    void (*release)(FCGX_Request* request);

    static const FcgiCalls& libfcgi();
};

}  // namespace HighLevelCommunication
}  // namespace TALVERON
