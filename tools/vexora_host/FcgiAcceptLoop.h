#pragma once
// The host's FastCGI listener: one socket, one accepting thread. Each
// accepted request is a heap FCGX_Request handed to the handler, which owns
// it from then on. vStop, from another thread, shuts the listening socket
// down, which ends a waiting accept; vRun then returns.

#include <fcgiapp.h>

#include <atomic>
#include <functional>
#include <string>

namespace VexoraHost {

class FcgiAcceptLoop {
public:
    // Opens the socket (a stale socket file is replaced); throws
    // std::runtime_error when it cannot.
    explicit FcgiAcceptLoop(const std::string& socketPath);
    ~FcgiAcceptLoop();  // closes the socket and removes its file
    FcgiAcceptLoop(const FcgiAcceptLoop&) = delete;
    FcgiAcceptLoop& operator=(const FcgiAcceptLoop&) = delete;

    // Accepts until vStop. False when accepting failed for another reason.
    bool bRun(const std::function<void(FCGX_Request*)>& handler);
    void vStop();

private:
    std::string strPath;
    int iListen = -1;
    std::atomic<bool> bStopping{false};
};

}  // namespace VexoraHost
