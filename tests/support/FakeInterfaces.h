#pragma once
// Stand-in for getifaddrs behind the net module's source seam: a list of
// interface entries given by the test. While one exists it is the net
// module's source; the destructor puts getifaddrs back. One at a time.

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <list>
#include <string>
#include <vector>

namespace vextest {

class FakeInterfaces {
public:
    // family AF_INET or AF_INET6 with an address, or 0 for no address.
    struct Entry {
        std::string name;
        int family;
        std::string address;
        std::string mask;
    };

    FakeInterfaces();
    ~FakeInterfaces();
    FakeInterfaces(const FakeInterfaces&) = delete;
    FakeInterfaces& operator=(const FakeInterfaces&) = delete;

    void set(std::vector<Entry> entries) { list = std::move(entries); }
    void failList(bool fail) { bFail = fail; }
    // Lists handed out and not yet released.
    int outstanding() const { return iOutstanding; }

    int get(struct ifaddrs** out);
    void release(struct ifaddrs* head);

private:
    struct Node {
        struct ifaddrs entry {};
        std::string name;
        struct sockaddr_storage address {};
        struct sockaddr_storage mask {};
    };
    std::vector<Entry> list;
    std::list<std::vector<Node>> handedOut;
    bool bFail = false;
    int iOutstanding = 0;
};

}  // namespace vextest
