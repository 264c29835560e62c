#include "InstrumentEmulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vextest {

namespace {
constexpr int kPollMs = 5;
}

InstrumentEmulator::InstrumentEmulator() {
    iMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (iMaster < 0 || grantpt(iMaster) != 0 || unlockpt(iMaster) != 0) {
        if (iMaster >= 0) close(iMaster);
        throw std::runtime_error("InstrumentEmulator: no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(iMaster, name, sizeof name) != 0) {
        close(iMaster);
        throw std::runtime_error("InstrumentEmulator: no slave name");
    }
    strSlavePath = name;
    iSlaveKeep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (iSlaveKeep >= 0) {
        struct termios t;
        if (tcgetattr(iSlaveKeep, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(iSlaveKeep, TCSANOW, &t);
        }
    }
    worker = std::thread([this] { vRun(); });
}

InstrumentEmulator::~InstrumentEmulator() {
    bStop = true;
    if (worker.joinable()) worker.join();
    if (iSlaveKeep >= 0) close(iSlaveKeep);
    if (iMaster >= 0) close(iMaster);
}

void InstrumentEmulator::attach(const std::string& address, std::shared_ptr<InstrumentResponder> responder) {
    std::lock_guard<std::mutex> lock(mtx);
    responders[address] = std::move(responder);
}

void InstrumentEmulator::detach(const std::string& address) {
    std::lock_guard<std::mutex> lock(mtx);
    responders.erase(address);
}

std::shared_ptr<ScriptedResponder> InstrumentEmulator::script(const std::string& address) {
    std::lock_guard<std::mutex> lock(mtx);
    auto existing = std::dynamic_pointer_cast<ScriptedResponder>(responders[address]);
    if (existing) return existing;
    auto made = std::make_shared<ScriptedResponder>();
    responders[address] = made;
    return made;
}

std::vector<WireRequest> InstrumentEmulator::requests() {
    std::lock_guard<std::mutex> lock(mtx);
    return seen;
}

unsigned InstrumentEmulator::rejectedFrames() {
    std::lock_guard<std::mutex> lock(mtx);
    return uRejected;
}

std::string InstrumentEmulator::sentBytes() {
    std::lock_guard<std::mutex> lock(mtx);
    return strSent;
}

bool InstrumentEmulator::waitHandled(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mtx);
    return cvHandled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return uHandled >= count; });
}

bool InstrumentEmulator::bPause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (bStop) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !bStop;
}

bool InstrumentEmulator::bWriteAll(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bStop) return false;
        const ssize_t n = write(iMaster, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        struct pollfd p = {iMaster, POLLOUT, 0};
        poll(&p, 1, kPollMs);
    }
    std::lock_guard<std::mutex> lock(mtx);
    strSent += bytes;
    return true;
}

void InstrumentEmulator::vHandle(const std::string& frame) {
    WireRequest request;
    std::shared_ptr<InstrumentResponder> responder;
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (!parseRequest(frame, request)) {
            ++uRejected;
            ++uHandled;
            cvHandled.notify_all();
            return;
        }
        seen.push_back(request);
        auto it = responders.find(request.address);
        if (it != responders.end()) responder = it->second;
    }
    if (responder) {
        const WireReply reply = responder->respond(request);
        ReplyStream stream(request, reply);
        std::string piece;
        bool newChunk = false;
        if (reply.fault != WireReply::Fault::Silence && bPause(reply.delayMs)) {
            while (stream.next(piece, newChunk)) {
                if (newChunk && !bPause(reply.chunkGapMs)) break;
                if (!bWriteAll(piece)) break;
            }
        }
    }
    std::lock_guard<std::mutex> lock(mtx);
    ++uHandled;
    cvHandled.notify_all();
}

void InstrumentEmulator::vRun() {
    RequestFramer framer;
    char buffer[512];
    while (!bStop) {
        struct pollfd p = {iMaster, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        if (!(p.revents & POLLIN)) {  // hang-up while no side holds the terminal
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const ssize_t n = read(iMaster, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (const std::string& frame : framer.feed(std::string(buffer, static_cast<std::size_t>(n)))) vHandle(frame);
    }
}

Json::Value InstrumentEmulator::jUartSettings() const {
    Json::Value config;
    Json::Value& connection = config["INI"]["CONFIG"]["CONNECTION"];
    connection["CONNECTION_HWTYPE"] = "U";
    connection["CONNECTION_HWPATH"] = strSlavePath;
    connection["CONNECTION_HWSPEED"] = 921600;
    return config;
}

}  // namespace vextest
