#include "HttpSelfTest.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <istream>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct Target {
    std::string strHost;
    std::string strPort = "80";
    std::string strPath = "/";
};

bool bParseUrl(const std::string& url, Target& target) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) return false;
    const std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) target.strPath = rest.substr(slash);
    const std::size_t colon = authority.rfind(':');
    target.strHost = authority.substr(0, colon);
    if (colon != std::string::npos) target.strPort = authority.substr(colon + 1);
    return !target.strHost.empty() && !target.strPort.empty() &&
           target.strPort.find_first_not_of("0123456789") == std::string::npos;
}

// "HTTP/1.x 200 ..." as the first line of the reply.
bool bStatusOk(asio::streambuf& reply) {
    std::istream in(&reply);
    std::string version;
    int status = 0;
    in >> version >> status;
    return in && version.compare(0, 5, "HTTP/") == 0 && status == 200;
}

// One exchange on an io_context that runs for the time-out only; whatever
// has not completed by then is dropped with the socket.
class Exchange {
public:
    explicit Exchange(const Target& target) : target(target) {}

    bool bRun(int timeoutMs) {
        request = "GET " + target.strPath + " HTTP/1.0\r\nHost: " + target.strHost + "\r\n\r\n";
        resolver.async_resolve(target.strHost, target.strPort,
                               [this](const error_code& ec, const tcp::resolver::results_type& found) {
                                   if (!ec) vConnect(found);
                               });
        io.run_for(std::chrono::milliseconds(timeoutMs));
        return bOk;
    }

private:
    void vConnect(const tcp::resolver::results_type& found) {
        asio::async_connect(socket, found, [this](const error_code& ec, const tcp::endpoint&) {
            if (!ec) vWrite();
        });
    }
    void vWrite() {
        asio::async_write(socket, asio::buffer(request), [this](const error_code& ec, std::size_t) {
            if (!ec) vReadStatus();
        });
    }
    void vReadStatus() {
        asio::async_read_until(socket, reply, "\r\n", [this](const error_code& ec, std::size_t) {
            if (!ec) bOk = bStatusOk(reply);
            io.stop();
        });
    }

    const Target target;
    asio::io_context io;
    tcp::resolver resolver{io};
    tcp::socket socket{io};
    std::string request;
    asio::streambuf reply;
    bool bOk = false;
};

}  // namespace

bool bHttpSelfTest(const std::string& url, int timeoutMs) {
    Target target;
    if (!bParseUrl(url, target) || timeoutMs <= 0) return false;
    Exchange exchange(target);
    return exchange.bRun(timeoutMs);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
