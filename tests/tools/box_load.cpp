// The load clients of scripts/load.sh: N threads, each on its own
// keep-alive HTTP/1.1 connection to 127.0.0.1, poll one path for a time.
//
//   box_load --port P --path PATH --seconds D --clients N [--tokens FILE]
//
// With a token file (one token a line, one per client) each request carries
// "TOKN" and the "REQID" of the batch before, and an answer must be a batch
// ("ReqID"); without one any answer with status 200 counts. Prints
// "<requests> <errors> <milliseconds> <first error>" on one line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    int port = 0;
    std::string path;
    int seconds = 0;
    int clients = 0;
    std::string tokens;
};

struct Totals {
    std::atomic<long> requests{0};
    std::atomic<long> errors{0};
    std::mutex mtx;
    std::string first;
    void error(const std::string& why) {
        ++errors;
        std::lock_guard<std::mutex> lock(mtx);
        if (first.empty()) first = why;
    }
};

// One keep-alive connection; reconnects when the server closed it.
class Connection {
public:
    explicit Connection(int port) : port(port) {}
    ~Connection() { close(); }

    // The body of one GET with status 200; false with `why` otherwise.
    bool get(const std::string& target, std::string& body, std::string& why) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd < 0 && !open(why)) return false;
            bool started = false;
            if (exchange(request, body, why, started)) return true;
            close();
            // A kept connection the server has just closed: once more on a new one.
            if (started || attempt > 0 || !reused) return false;
        }
        return false;
    }

private:
    bool open(std::string& why) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            why = std::string("connect: ") + std::strerror(errno);
            close();
            return false;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reused = false;
        buffer.clear();
        return true;
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool fill(std::string& why) {
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            why = n == 0 ? "connection closed" : std::string("recv: ") + std::strerror(errno);
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    bool exchange(const std::string& request, std::string& body, std::string& why, bool& started) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            why = std::string("send: ") + std::strerror(errno);
            return false;
        }
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(why)) return false;
            started = true;
        }
        started = true;
        const std::string head = buffer.substr(0, end + 2);
        buffer.erase(0, end + 4);
        bool closing = false;
        if (!readBody(head, body, why, closing)) return false;
        if (closing) close();
        reused = true;
        if (head.compare(0, 12, "HTTP/1.1 200") != 0) {
            why = head.substr(0, head.find('\r'));
            return false;
        }
        return true;
    }
    static std::string header(const std::string& head, const char* name) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string key = std::string("\r\n") + name + ":";
        const std::size_t at = lower.find(key);
        if (at == std::string::npos) return "";
        std::size_t from = at + key.size();
        while (from < head.size() && head[from] == ' ') ++from;
        return lower.substr(from, head.find("\r\n", from) - from);
    }
    bool readBody(const std::string& head, std::string& body, std::string& why, bool& closing) {
        body.clear();
        closing = header(head, "connection") == "close";
        const std::string length = header(head, "content-length");
        if (!length.empty()) {
            const std::size_t n = std::strtoul(length.c_str(), nullptr, 10);
            while (buffer.size() < n) {
                if (!fill(why)) return false;
            }
            body = buffer.substr(0, n);
            buffer.erase(0, n);
            return true;
        }
        if (header(head, "transfer-encoding") == "chunked") {
            for (;;) {
                std::size_t line;
                while ((line = buffer.find("\r\n")) == std::string::npos) {
                    if (!fill(why)) return false;
                }
                const std::size_t n = std::strtoul(buffer.c_str(), nullptr, 16);
                while (buffer.size() < line + 2 + n + 2) {
                    if (!fill(why)) return false;
                }
                body.append(buffer, line + 2, n);
                buffer.erase(0, line + 2 + n + 2);
                if (n == 0) return true;
            }
        }
        // Neither: the body ends with the connection.
        closing = true;
        while (fill(why)) {
        }
        body.swap(buffer);
        buffer.clear();
        return true;
    }

    int port;
    int fd = -1;
    bool reused = false;
    std::string buffer;
};

void client(const Options& options, const std::string& token, std::chrono::steady_clock::time_point end,
            Totals& totals) {
    static const std::regex kBatch("\"ReqID\":([0-9]+)");
    Connection connection(options.port);
    std::string reqid, body, why;
    while (std::chrono::steady_clock::now() < end) {
        std::string target = options.path;
        if (!token.empty()) target += "?TOKN=" + token + (reqid.empty() ? "" : "&REQID=" + reqid);
        ++totals.requests;
        if (!connection.get(target, body, why)) {
            totals.error(why);
            continue;
        }
        if (token.empty()) continue;
        std::smatch match;
        if (std::regex_search(body, match, kBatch)) {
            reqid = match[1].str();
        } else {
            totals.error("no batch: " + body.substr(0, 200));
        }
    }
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "box_load: %s\nusage: box_load --port P --path PATH --seconds D --clients N [--tokens FILE]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--port") {
            o.port = std::atoi(value.c_str());
        } else if (arg == "--path") {
            o.path = value;
        } else if (arg == "--seconds") {
            o.seconds = std::atoi(value.c_str());
        } else if (arg == "--clients") {
            o.clients = std::atoi(value.c_str());
        } else if (arg == "--tokens") {
            o.tokens = value;
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    if (argc % 2 == 0) usage("an option without a value");
    if (o.port <= 0 || o.path.empty() || o.seconds <= 0 || o.clients <= 0) usage("missing option");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::vector<std::string> tokens(static_cast<std::size_t>(options.clients));
    if (!options.tokens.empty()) {
        std::ifstream in(options.tokens);
        for (std::string& t : tokens) {
            if (!std::getline(in, t) || t.empty()) usage("fewer tokens than clients");
        }
    }
    Totals totals;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(options.seconds);
    std::vector<std::thread> threads;
    for (const std::string& token : tokens) threads.emplace_back(client, std::cref(options), token, end, std::ref(totals));
    for (std::thread& t : threads) t.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%ld %ld %lld %s\n", totals.requests.load(), totals.errors.load(), static_cast<long long>(ms.count()),
                totals.first.c_str());
    return 0;
}
