#pragma once
// A silent port, and memory read-out and compensation services that hold
// nothing and answer "nothing there", for the fuzz targets and benchmarks (header only: they do
// not link the test-support library).

#include "ComPort.h"
#include "CompensateService.h"
#include "MemV7Service.h"

#include <string>

namespace vextest {

// A port on which every exchange times out, for code driven without a link.
class SilentPort : public ZELMARK::Fieldlink::ComPort {
public:
    bool bSendReceive(const std::string&, const std::string&) override { return false; }
    char* pchGetAnswer() override { return nullptr; }
    std::string strGetID() override { return "A0"; }
    unsigned char u8GetError() override { return ERR_TIMEOUT; }
    void vReconnect() override {}
};

class NullMemV7 : public ZELMARK::Fieldlink::MemV7Service {
public:
    void vReset() override {}
    void vStart(const std::string&, std::uint16_t, TALVERON::JSON::JSONObject*) override {}
    void vStop(const std::string&) override {}
    void vFlush(const std::string&, TALVERON::Telegram*) override {}
    void vWaitDecode() override {}
    unsigned uDecodeMem(const std::string&, const std::string&, TALVERON::Telegram*&, std::uint8_t,
                        std::uint16_t) override {
        return MEM_EMPTYBLOCK;
    }
    bool bBusy() override { return false; }
    std::uint16_t u16SearchOldestTimeStamp() override { return 0; }
    bool bGetLimitTimestamp(TALVERON::Telegram*&) override { return false; }
};

class NullCompensate : public ZELMARK::Fieldlink::CompensateService {
public:
    bool bTestPressG(std::uint16_t) override { return false; }
    bool bTestTempG(std::uint16_t) override { return false; }
    bool bTestRG(std::uint16_t) override { return false; }
    bool bTestPressM(std::uint8_t, std::uint8_t) override { return false; }
    bool bTestTempM(std::uint8_t, std::uint8_t) override { return false; }
    bool bTestRM(std::uint8_t, std::uint8_t) override { return false; }
    std::uint8_t u8GetPress(std::uint16_t, std::string&) override { return FETCH_NONE; }
    std::uint8_t u8GetTemp(std::uint16_t, std::string&) override { return FETCH_NONE; }
    std::uint8_t u8GetR(std::uint16_t, std::string&) override { return FETCH_NONE; }
    void vSetPress(std::uint16_t, std::string&) override {}
    void vSetTemp(std::uint16_t, std::string&) override {}
    void vSetR(std::uint16_t, std::string&, std::uint8_t) override {}
    bool bTestGListenerP(std::uint16_t) override { return false; }
    bool bTestGListenerT(std::uint16_t) override { return false; }
    void vSetAutGListenerP(std::uint16_t, std::uint32_t) override {}
    void vSetAutGListenerT(std::uint16_t, std::uint32_t) override {}
    std::uint32_t u32GetAutGListenerP(std::uint16_t) override { return 0; }
    std::uint32_t u32GetAutGListenerT(std::uint16_t) override { return 0; }
    void vDelGListenerP(std::uint16_t) override {}
    void vDelGListenerT(std::uint16_t) override {}
    void vReset(std::uint16_t) override {}
    void vAddCompList(std::uint16_t, std::uint8_t, std::uint8_t, std::string&) override {}
};

// Installs one instance of each as the protocol objects' sources.
inline void installNullProtocolServices() {
    static NullMemV7 mem;
    static NullCompensate comp;
    static ZELMARK::Fieldlink::MemV7Service* memRef = &mem;
    static ZELMARK::Fieldlink::CompensateService* compRef = &comp;
    ZELMARK::Fieldlink::MemV7Service::vInstall([] { return memRef; }, [] {});
    ZELMARK::Fieldlink::CompensateService::vInstall([] { return compRef; }, [] {});
}

}  // namespace vextest
