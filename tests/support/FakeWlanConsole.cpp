#include "FakeWlanConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vextest {

namespace {
constexpr int kPollMs = 5;
}  // namespace

FakeWlanConsole::FakeWlanConsole() {
    iMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (iMaster < 0 || grantpt(iMaster) != 0 || unlockpt(iMaster) != 0) {
        if (iMaster >= 0) close(iMaster);
        throw std::runtime_error("FakeWlanConsole: no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(iMaster, name, sizeof name) != 0 || pipe2(aiWake, O_NONBLOCK | O_CLOEXEC) != 0) {
        close(iMaster);
        throw std::runtime_error("FakeWlanConsole: no slave name or wake pipe");
    }
    strSlavePath = name;
    iSlaveKeep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios t;
    if (iSlaveKeep >= 0 && tcgetattr(iSlaveKeep, &t) == 0) {
        // Line mode without echo until the box sets it raw (and after it
        // puts these settings back): nothing it is sent loops back.
        t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE);
        tcsetattr(iSlaveKeep, TCSANOW, &t);
    }
    worker = std::thread([this] { vRun(); });
}

FakeWlanConsole::~FakeWlanConsole() {
    bStop = true;
    vWake();
    if (worker.joinable()) worker.join();
    if (iSlaveKeep >= 0) close(iSlaveKeep);
    if (iMaster >= 0) close(iMaster);
    close(aiWake[0]);
    close(aiWake[1]);
}

void FakeWlanConsole::answer(const std::string& command, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mtx);
    answers[command] = std::move(lines);
}

void FakeWlanConsole::answerFrame(const std::string& request, std::string raw) {
    std::lock_guard<std::mutex> lock(mtx);
    frameAnswers[request] = std::move(raw);
}

void FakeWlanConsole::setEcho(bool on) {
    std::lock_guard<std::mutex> lock(mtx);
    bEcho = on;
}

void FakeWlanConsole::emit(const std::string& raw) { vWrite(raw); }

std::vector<std::string> FakeWlanConsole::commands() {
    std::lock_guard<std::mutex> lock(mtx);
    return received;
}

std::vector<std::string> FakeWlanConsole::frames() {
    std::lock_guard<std::mutex> lock(mtx);
    return receivedFrames;
}

void FakeWlanConsole::clearRecord() {
    std::lock_guard<std::mutex> lock(mtx);
    received.clear();
    receivedFrames.clear();
}

void FakeWlanConsole::sync() { vDrain(); }

speed_t FakeWlanConsole::boxSpeed() const {
    struct termios t;
    if (tcgetattr(iSlaveKeep, &t) != 0) return B0;
    return cfgetispeed(&t);
}

bool FakeWlanConsole::boxRaw() const {
    struct termios t;
    if (tcgetattr(iSlaveKeep, &t) != 0) return false;
    return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_oflag & OPOST) == 0;
}

void FakeWlanConsole::vWake() {
    const char byte = 1;
    (void)!write(aiWake[1], &byte, 1);
}

void FakeWlanConsole::vWrite(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mtxWrite);
    std::size_t at = 0;
    while (at < bytes.size() && !bStop) {
        const ssize_t n = write(iMaster, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        struct pollfd p = {iMaster, POLLOUT, 0};
        poll(&p, 1, kPollMs);
    }
}

void FakeWlanConsole::vLine(const std::string& line) {
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mtx);
        received.push_back(line);
        if (bEcho) reply += line + "\r\n";
        auto it = answers.find(line);
        if (it != answers.end())
            for (const std::string& l : it->second) reply += l + "\r\n";
    }
    if (!reply.empty()) vWrite(reply);
}

void FakeWlanConsole::vFrame(const std::string& request) {
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mtx);
        receivedFrames.push_back(request);
        auto it = frameAnswers.find(request);
        if (it != frameAnswers.end()) reply = it->second;
    }
    if (!reply.empty()) vWrite(reply);
}

void FakeWlanConsole::vFeed(char byte) {
    if (byte == '\n') return;
    if (byte == '\r') {
        vLine(strPending);
        strPending.clear();
        return;
    }
    strPending += byte;
    if (byte == '>' && strPending[0] == '<') {
        vFrame(strPending.substr(1, strPending.size() - 2));
        strPending.clear();
    }
}

// A non-blocking read of a terminal with nothing buffered first waits for
// the kernel's pending hand-over, so reading until EAGAIN sees every byte
// the box has written so far.
void FakeWlanConsole::vDrain() {
    std::lock_guard<std::mutex> lock(mtxDrain);
    char buffer[512];
    for (;;) {
        const ssize_t n = read(iMaster, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) vFeed(buffer[i]);
    }
}

void FakeWlanConsole::vRun() {
    while (!bStop) {
        struct pollfd p[2] = {{iMaster, POLLIN, 0}, {aiWake[0], POLLIN, 0}};
        poll(p, 2, kPollMs);
        vDrain();
    }
}

}  // namespace vextest
