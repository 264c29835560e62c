#pragma once
// The compensation relay as the protocol object uses it: source devices and
// measuring points of the pressure, temperature and R channels, their
// values, and the listening devices. The shared instance comes from an
// installed source, as for MemV7Service; the default source is the real
// relay, Singleton<Compensate>.

#include <cstdint>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

class CompensateService {
public:
    // Results of the value fetches.
    enum FETCH : std::uint8_t { FETCH_NONE = 0, FETCH_OLD = 1, FETCH_NEW = 2 };

    virtual ~CompensateService() = default;

    // Is the device a source of the channel (and now its current source)?
    virtual bool bTestPressG(std::uint16_t g) = 0;
    virtual bool bTestTempG(std::uint16_t g) = 0;
    virtual bool bTestRG(std::uint16_t g) = 0;
    // Is the point a registered measuring point of the current source?
    virtual bool bTestPressM(std::uint8_t m_, std::uint8_t m) = 0;
    virtual bool bTestTempM(std::uint8_t m_, std::uint8_t m) = 0;
    virtual bool bTestRM(std::uint8_t m_, std::uint8_t m) = 0;
    // The value for device g (FETCH_NEW copies it into `value`).
    virtual std::uint8_t u8GetPress(std::uint16_t g, std::string& value) = 0;
    virtual std::uint8_t u8GetTemp(std::uint16_t g, std::string& value) = 0;
    virtual std::uint8_t u8GetR(std::uint16_t g, std::string& value) = 0;
    virtual void vSetPress(std::uint16_t g, std::string& value) = 0;
    virtual void vSetTemp(std::uint16_t g, std::string& value) = 0;
    virtual void vSetR(std::uint16_t g, std::string& value, std::uint8_t decimals) = 0;
    virtual bool bTestGListenerP(std::uint16_t g) = 0;
    virtual bool bTestGListenerT(std::uint16_t g) = 0;
    virtual void vSetAutGListenerP(std::uint16_t g, std::uint32_t aut) = 0;
    virtual void vSetAutGListenerT(std::uint16_t g, std::uint32_t aut) = 0;
    virtual std::uint32_t u32GetAutGListenerP(std::uint16_t g) = 0;
    virtual std::uint32_t u32GetAutGListenerT(std::uint16_t g) = 0;
    virtual void vDelGListenerP(std::uint16_t g) = 0;
    virtual void vDelGListenerT(std::uint16_t g) = 0;
    virtual void vReset(std::uint16_t g) = 0;
    virtual void vAddCompList(std::uint16_t g, std::uint8_t m_, std::uint8_t m, std::string& name) = 0;

    using Take = CompensateService* (*)();
    using Release = void (*)();
    // Another source (tests install fakes); null functions uninstall it.
    static void vInstall(Take take, Release release);
    // Back to Singleton<Compensate>.
    static void vInstallDefault();
    // A counted reference, null when no source is installed.
    static CompensateService* ptTake();
    static void vRelease();
};

}  // namespace Fieldlink
}  // namespace ZELMARK
