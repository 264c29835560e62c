// The watchdog's HTTP self-test against a small local listener that answers
// one connection as each case asks.

#include "HttpSelfTest.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using TALVERON::HighLevelCommunication::bHttpSelfTest;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Accepts one connection on 127.0.0.1, reads the request head, then writes
// `reply` and closes; with `silent` it answers nothing until it goes.
class Listener {
public:
    Listener(std::string reply, bool silent)
        : reply(std::move(reply)), silent(silent), acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        worker = std::thread([this] { serve(); });
    }
    ~Listener() {
        {
            std::lock_guard<std::mutex> lock(mtx);
            bDone = true;
        }
        cv.notify_all();
        if (!bAccepted) {  // release the accept of a case that never connected
            tcp::socket wake(io);
            boost::system::error_code ec;
            wake.connect(acceptor.local_endpoint(), ec);
        }
        worker.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + path;
    }
    std::string request() {
        std::lock_guard<std::mutex> lock(mtx);
        return strRequest;
    }

private:
    void serve() {
        tcp::socket peer(io);
        boost::system::error_code ec;
        acceptor.accept(peer, ec);
        bAccepted = true;
        if (ec) return;
        asio::streambuf head;
        asio::read_until(peer, head, "\r\n\r\n", ec);
        {
            std::unique_lock<std::mutex> lock(mtx);
            strRequest.assign(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
            if (silent) cv.wait(lock, [this] { return bDone; });
        }
        if (!reply.empty()) asio::write(peer, asio::buffer(reply), ec);
    }

    const std::string reply;
    const bool silent;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::mutex mtx;
    std::condition_variable cv;
    bool bDone = false;
    std::string strRequest;
    std::atomic<bool> bAccepted{false};
    std::thread worker;
};

TEST(HttpSelfTest, TrueOnlyForStatus200) {
    const struct {
        const char* name;
        const char* reply;  // "" closes without an answer
        bool silent;
        bool ok;
    } cases[] = {
        {"200", "HTTP/1.0 200 OK\r\nContent-type: text/xml\r\n\r\n", false, true},
        {"200 of HTTP/1.1", "HTTP/1.1 200 OK\r\n\r\n", false, true},
        {"500", "HTTP/1.0 500 Internal Server Error\r\n\r\n", false, false},
        {"404", "HTTP/1.0 404 Not Found\r\n\r\n", false, false},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", false, false},
        {"closed", "", false, false},
        {"silent", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener(c.reply, c.silent);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(bHttpSelfTest(listener.url("/webservice"), 300), c.ok);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
        EXPECT_EQ(listener.request().rfind("GET /webservice HTTP/1.0\r\n", 0), 0u) << listener.request();
    }
}

TEST(HttpSelfTest, FalseWithoutAServer) {
    std::string url;
    {
        Listener gone("", false);
        url = gone.url("/webservice");
    }  // the port is closed again
    EXPECT_FALSE(bHttpSelfTest(url, 500));
}

TEST(HttpSelfTest, FalseForAnotherFormOfUrl) {
    Listener listener("HTTP/1.0 200 OK\r\n\r\n", false);
    const std::string port = listener.url("").substr(std::string("http://127.0.0.1:").size());
    for (const std::string& url : {std::string("https://127.0.0.1:") + port + "/webservice", std::string("http://"),
                                   std::string("http://127.0.0.1:8x/webservice"), std::string("127.0.0.1:") + port}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(bHttpSelfTest(url, 300));
    }
    EXPECT_TRUE(bHttpSelfTest("http://127.0.0.1:" + port, 300));  // no path: "/"
    EXPECT_EQ(listener.request().rfind("GET / HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
