#include "FakeInterfaces.h"

#include "board/net.h"

#include <arpa/inet.h>

#include <cerrno>
#include <stdexcept>

namespace vextest {

namespace {

FakeInterfaces* current = nullptr;

int sourceGet(struct ifaddrs** out) { return current->get(out); }
void sourceFree(struct ifaddrs* head) { current->release(head); }

const NET_Source fakeSource = {sourceGet, sourceFree};

void fill(int family, const std::string& text, struct sockaddr_storage& out) {
    out.ss_family = static_cast<sa_family_t>(family);
    void* where = family == AF_INET6 ? static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(out).sin6_addr)
                                     : static_cast<void*>(&reinterpret_cast<sockaddr_in&>(out).sin_addr);
    if (inet_pton(family, text.c_str(), where) != 1) throw std::invalid_argument("FakeInterfaces: " + text);
}

}  // namespace

FakeInterfaces::FakeInterfaces() {
    if (current != nullptr) throw std::logic_error("FakeInterfaces: one at a time");
    current = this;
    NET_SetSource(&fakeSource);
}

FakeInterfaces::~FakeInterfaces() {
    NET_SetSource(nullptr);
    current = nullptr;
}

int FakeInterfaces::get(struct ifaddrs** out) {
    if (bFail) {
        errno = ENOMEM;
        return -1;
    }
    handedOut.emplace_back(list.size());
    std::vector<Node>& nodes = handedOut.back();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Node& node = nodes[i];
        node.name = list[i].name;
        node.entry.ifa_name = &node.name[0];
        if (list[i].family != 0) {
            fill(list[i].family, list[i].address, node.address);
            node.entry.ifa_addr = reinterpret_cast<struct sockaddr*>(&node.address);
            if (!list[i].mask.empty()) {
                fill(list[i].family, list[i].mask, node.mask);
                node.entry.ifa_netmask = reinterpret_cast<struct sockaddr*>(&node.mask);
            }
        }
        node.entry.ifa_next = i + 1 < list.size() ? &nodes[i + 1].entry : nullptr;
    }
    *out = nodes.empty() ? nullptr : &nodes[0].entry;
    ++iOutstanding;
    return 0;
}

void FakeInterfaces::release(struct ifaddrs*) { --iOutstanding; }

}  // namespace vextest
