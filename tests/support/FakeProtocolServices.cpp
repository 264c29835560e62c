#include "FakeProtocolServices.h"

#include "ExceptionLog.h"
#include "Singleton.h"

namespace vextest {

using TALVERON::Singleton;
using ZELMARK::Fieldlink::CompensateService;
using ZELMARK::Fieldlink::MemV7Service;

void FakeMemV7::vReset() { calls.push_back("vReset"); }

void FakeMemV7::vStart(const std::string& G, std::uint16_t gidx, TALVERON::JSON::JSONObject*) {
    calls.push_back("vStart " + G + " " + std::to_string(gidx));
}

void FakeMemV7::vStop(const std::string& G) { calls.push_back("vStop " + G); }

void FakeMemV7::vFlush(const std::string& G, TALVERON::Telegram*) { calls.push_back("vFlush " + G); }

void FakeMemV7::vWaitDecode() {
    calls.push_back("vWaitDecode");
    if (waitFailures == 0) return;
    --waitFailures;
    throw TALVERON::ExceptionLog("MemV7::vWaitDecode() timed out");
}

unsigned FakeMemV7::uDecodeMem(const std::string& G, const std::string& reply, TALVERON::Telegram*&,
                               std::uint8_t mode, std::uint16_t count) {
    calls.push_back("uDecodeMem " + G + " " + std::to_string(mode) + " " + std::to_string(count));
    replies.push_back(reply);
    if (decodeResults.empty()) return MEM_EMPTYBLOCK;
    const unsigned result = decodeResults.front();
    decodeResults.pop_front();
    return result;
}

std::uint16_t FakeMemV7::u16SearchOldestTimeStamp() {
    calls.push_back("u16SearchOldestTimeStamp");
    return oldest;
}

bool FakeMemV7::bGetLimitTimestamp(TALVERON::Telegram*&) {
    calls.push_back("bGetLimitTimestamp");
    return limitReached;
}

void FakeCompensate::vAddCompList(std::uint16_t g, std::uint8_t m_, std::uint8_t m, std::string& name) {
    added.push_back(std::to_string(g) + " " + std::to_string(m_) + " " + std::to_string(m) + " " + name);
}

std::uint8_t FakeCompensate::fetch(Channel& channel, std::uint16_t g, std::string& value) {
    auto it = channel.fetch.find(g);
    if (it == channel.fetch.end()) return FETCH_NONE;
    if (it->second.first == FETCH_NEW) value = it->second.second;
    return it->second.first;
}

void FakeProtocolServices::install() {
    MemV7Service::vInstall([]() -> MemV7Service* { return Singleton<FakeMemV7>::getInstance(); },
                           &Singleton<FakeMemV7>::releaseInstance);
    CompensateService::vInstall([]() -> CompensateService* { return Singleton<FakeCompensate>::getInstance(); },
                                &Singleton<FakeCompensate>::releaseInstance);
}

void FakeProtocolServices::uninstall() {
    MemV7Service::vInstall(nullptr, nullptr);
    CompensateService::vInstall(nullptr, nullptr);
}

FakeProtocolServices::FakeProtocolServices() {
    install();
    ptMem = Singleton<FakeMemV7>::getInstance();
    ptComp = Singleton<FakeCompensate>::getInstance();
}

FakeProtocolServices::~FakeProtocolServices() {
    Singleton<FakeMemV7>::releaseInstance();
    Singleton<FakeCompensate>::releaseInstance();
    MemV7Service::vInstallDefault();
    CompensateService::vInstallDefault();
}

}  // namespace vextest
