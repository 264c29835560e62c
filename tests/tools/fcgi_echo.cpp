// The smallest libfcgi responder, the yardstick of the load comparison:
// `fcgi_echo <socket-path>` answers every request with the request
// wrapper's header and an empty batch. SIGTERM or SIGINT ends it: the
// handler shuts the listening socket down, which ends the blocked accept.

#include "ClientRequestResponse.h"

#include <fcgiapp.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t iListenSocket = -1;
volatile std::sig_atomic_t bStop = 0;

void onStop(int) {
    bStop = 1;
    if (iListenSocket >= 0) ::shutdown(iListenSocket, SHUT_RDWR);
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the accept returns
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fcgi_echo <socket-path>\n");
        return 2;
    }
    if (FCGX_Init() != 0) {
        std::fprintf(stderr, "fcgi_echo: FCGX_Init failed\n");
        return 1;
    }
    installStopHandlers();
    const int listenSocket = FCGX_OpenSocket(argv[1], 128);
    if (listenSocket < 0) {
        std::fprintf(stderr, "fcgi_echo: cannot open socket %s\n", argv[1]);
        return 1;
    }
    iListenSocket = listenSocket;
    if (bStop) ::shutdown(listenSocket, SHUT_RDWR);  // a signal before the socket was known

    FCGX_Request request;
    FCGX_InitRequest(&request, listenSocket, FCGI_FAIL_ACCEPT_ON_INTR);
    const char* const body = "{\"ReqID\":0,\"ReqContent\":[]}";
    while (!bStop && FCGX_Accept_r(&request) == 0) {
        FCGX_PutS(TALVERON::HighLevelCommunication::ClientRequestResponse::kResponseHeader, request.out);
        FCGX_PutS(body, request.out);
        FCGX_Finish_r(&request);
    }
    FCGX_Free(&request, 1);
    ::close(listenSocket);
    ::unlink(argv[1]);
    return 0;
}
