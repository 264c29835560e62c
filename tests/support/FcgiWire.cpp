#include "FcgiWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vextest {

namespace {

enum : unsigned char { kBeginRequest = 1, kEndRequest = 3, kParams = 4, kStdin = 5, kStdout = 6 };
constexpr std::size_t kMaxContent = 65535;

void appendRecord(std::string& out, unsigned char type, const std::string& content) {
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(kMaxContent, content.size() - at);
        const unsigned char header[8] = {1, type, 0, 1, static_cast<unsigned char>(n >> 8),
                                         static_cast<unsigned char>(n & 0xff), 0, 0};
        out.append(reinterpret_cast<const char*>(header), sizeof header);
        out.append(content, at, n);
        at += n;
    } while (at < content.size());
}

void appendLength(std::string& out, std::size_t n) {
    if (n < 128) {
        out += static_cast<char>(n);
        return;
    }
    out += static_cast<char>(0x80 | ((n >> 24) & 0x7f));
    out += static_cast<char>((n >> 16) & 0xff);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
}

// Reads exactly n bytes before the deadline; false on end of stream or time-out.
bool readExactly(int fd, char* buffer, std::size_t n, int timeoutMs) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        const ssize_t r = ::read(fd, buffer + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

int fcgiConnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string fcgiRequest(const std::map<std::string, std::string>& parameters, const std::string& input) {
    std::string out;
    appendRecord(out, kBeginRequest, std::string("\0\1\0\0\0\0\0\0", 8));  // responder, no keep-alive
    std::string pairs;
    for (const auto& p : parameters) {
        appendLength(pairs, p.first.size());
        appendLength(pairs, p.second.size());
        pairs += p.first + p.second;
    }
    if (!pairs.empty()) appendRecord(out, kParams, pairs);
    appendRecord(out, kParams, "");
    if (!input.empty()) appendRecord(out, kStdin, input);
    appendRecord(out, kStdin, "");
    return out;
}

FcgiAnswer fcgiReadAnswer(int fd, int timeoutMs) {
    FcgiAnswer answer;
    unsigned char header[8];
    while (readExactly(fd, reinterpret_cast<char*>(header), sizeof header, timeoutMs)) {
        const std::size_t length = (header[4] << 8) | header[5];
        std::string content(length + header[6], '\0');
        if (!content.empty() && !readExactly(fd, &content[0], content.size(), timeoutMs)) break;
        content.resize(length);
        if (header[1] == kStdout) answer.strOut += content;
        if (header[1] == kEndRequest && content.size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(content.data());
            answer.iAppStatus = static_cast<int>((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
            answer.bEnded = true;
            break;
        }
    }
    return answer;
}

bool fcgiWriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vextest
