#include "FcgiCalls.h"

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

// The host allocates each accepted request with new.
void deleteRequest(FCGX_Request* request) { delete request; }

}  // namespace

const FcgiCalls& FcgiCalls::libfcgi() {
    static const FcgiCalls calls{FCGX_GetStr, FCGX_PutStr, FCGX_SetExitStatus, FCGX_FClose,
                                 FCGX_GetError, FCGX_Finish_r, FCGX_Free, deleteRequest};
    return calls;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
