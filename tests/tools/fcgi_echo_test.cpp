// The echo responder of the load comparison as a child process: it answers
// FastCGI requests with the wrapper's header and an empty batch, and ends
// cleanly on SIGTERM and SIGINT.

#include "ClientRequestResponse.h"

#include "FcgiWire.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int connectWithin(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int fd = -1;
    while ((fd = vextest::fcgiConnect(path)) < 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

// The exit status, or -1 when the child is still running after `limit`.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FcgiEcho, AnswersEveryRequestAndEndsOnASignal) {
    const std::string expected =
        std::string(TALVERON::HighLevelCommunication::ClientRequestResponse::kResponseHeader) +
        R"({"ReqID":0,"ReqContent":[]})";
    for (const int sig : {SIGTERM, SIGINT}) {
        vextest::TempDir dir;
        const std::string socket = dir.file("echo.sock");
        char* argv[] = {const_cast<char*>(VEX_FCGI_ECHO), const_cast<char*>(socket.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, VEX_FCGI_ECHO, nullptr, nullptr, argv, environ), 0);
        for (int i = 0; i < 3; ++i) {
            const int fd = connectWithin(socket, std::chrono::seconds(5));
            ASSERT_GE(fd, 0) << "no socket";
            const std::string input = i == 1 ? std::string(100000, 'x') : "";  // a body it drains
            ASSERT_TRUE(vextest::fcgiWriteAll(
                fd, vextest::fcgiRequest({{"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/data"},
                                          {"CONTENT_LENGTH", std::to_string(input.size())}},
                                         input)));
            const vextest::FcgiAnswer answer = vextest::fcgiReadAnswer(fd);
            ::close(fd);
            EXPECT_TRUE(answer.bEnded) << i;
            EXPECT_EQ(answer.iAppStatus, 0) << i;
            EXPECT_EQ(answer.strOut, expected) << i;
        }
        ::kill(pid, sig);
        EXPECT_EQ(waitExit(pid, std::chrono::seconds(5)), 0) << sig;
        struct stat st;
        EXPECT_NE(::stat(socket.c_str(), &st), 0) << "socket left behind";
    }
}

}  // namespace
