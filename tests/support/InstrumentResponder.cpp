#include "InstrumentResponder.h"

namespace vextest {

void ScriptedResponder::push(const WireReply& reply) {
    std::lock_guard<std::mutex> lock(mtx);
    queue.push_back(reply);
}

void ScriptedResponder::setDefault(const WireReply& reply) {
    std::lock_guard<std::mutex> lock(mtx);
    fallback = reply;
}

std::vector<WireRequest> ScriptedResponder::requests() {
    std::lock_guard<std::mutex> lock(mtx);
    return seen;
}

WireReply ScriptedResponder::respond(const WireRequest& request) {
    std::lock_guard<std::mutex> lock(mtx);
    seen.push_back(request);
    if (queue.empty()) return fallback;
    WireReply next = queue.front();
    queue.pop_front();
    return next;
}

}  // namespace vextest
