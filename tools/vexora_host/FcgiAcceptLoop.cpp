#include "FcgiAcceptLoop.h"

#include "Logger.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace VexoraHost {

FcgiAcceptLoop::FcgiAcceptLoop(const std::string& socketPath) : strPath(socketPath) {
    if (FCGX_Init() != 0) throw std::runtime_error("FcgiAcceptLoop: FCGX_Init failed");
    struct stat st {};
    if (::lstat(strPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(strPath.c_str());
    iListen = FCGX_OpenSocket(strPath.c_str(), 128);
    if (iListen < 0) throw std::runtime_error("FcgiAcceptLoop: cannot listen on " + strPath + ": " + std::strerror(errno));
}

FcgiAcceptLoop::~FcgiAcceptLoop() {
    if (iListen >= 0) ::close(iListen);
    ::unlink(strPath.c_str());
}

bool FcgiAcceptLoop::bRun(const std::function<void(FCGX_Request*)>& handler) {
    while (!bStopping) {
        auto* request = new FCGX_Request;
        if (FCGX_InitRequest(request, iListen, 0) != 0) {
            delete request;
            TALVERON::Logger::Instance().Log("FcgiAcceptLoop: FCGX_InitRequest failed", 4);
            return false;
        }
        const int rc = FCGX_Accept_r(request);
        if (rc < 0) {
            FCGX_Free(request, 1);
            delete request;
            if (bStopping) break;
            TALVERON::Logger::Instance().Log("FcgiAcceptLoop: accept failed: " + std::string(std::strerror(-rc)), 4);
            return false;
        }
        handler(request);
    }
    return true;
}

void FcgiAcceptLoop::vStop() {
    bStopping = true;
    // A blocked accept on a listening socket returns once it is shut down.
    ::shutdown(iListen, SHUT_RDWR);
}

}  // namespace VexoraHost
