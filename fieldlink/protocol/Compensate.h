#pragma once
// The compensation relay: which devices are sources of a pressure, a
// temperature or an "*R" value, at which measuring points, the value each
// source stored last, and the devices that listen to pressure and
// temperature. One shared instance (Singleton<Compensate>), taken by every
// protocol object; bus thread only, so no locks. It keeps tables only and
// sends nothing itself.

#include "CompensateService.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

class Compensate : public CompensateService {
public:
    // One compensated quantity.
    class CompChan {
    public:
        // Connector and channel number of a measuring point.
        using M_M = std::pair<std::uint8_t, std::uint8_t>;
        struct VAL_NEW {
            std::string strVal;
            bool bNew = false;  // the last store changed the value
        };
        static constexpr std::uint16_t NO_DEVICE = 255;

        void vAddMList(std::uint16_t g, std::uint8_t m_, std::uint8_t m);
        void vSetChan(const std::string& name);
        // Selects g as the current source when it is one.
        bool bTestG(std::uint16_t g);
        bool bTestM(std::uint8_t m_, std::uint8_t m) const;
        // Converts `value` in place to the instruments' 5-digit form, then stores it.
        void vSet(std::uint16_t g, std::string& value, std::uint8_t decimals);
        // The value of the nearest source below g: FETCH_NONE, FETCH_OLD or FETCH_NEW (copied to `out`).
        std::uint8_t u8Get(std::uint16_t g, std::string& out);
        bool bTestGListener(std::uint16_t g) const;
        void vSetAutGListener(std::uint16_t g, std::uint32_t aut);
        std::uint32_t u32GetAutGListener(std::uint16_t g) const;
        void vDelGListener(std::uint16_t g);
        // Forgets g as a source; listeners stay.
        void vReset(std::uint16_t g);
        void vLog(const std::string& text, int severity) const;

        // Source devices, ascending, no duplicates.
        std::vector<std::uint16_t> vecSources;
        // Points of each source in the order registered (duplicates kept).
        std::map<std::uint16_t, std::vector<M_M>> mapPoints;
        std::map<std::uint16_t, VAL_NEW> mapValues;
        std::uint16_t u16CurG = NO_DEVICE;
        std::string strChan = "*X";
        // Listener devices, ascending, no duplicates, and their kept aut words.
        std::vector<std::uint16_t> vecListeners;
        std::map<std::uint16_t, std::uint32_t> mapAut;

    private:
        using List = std::vector<std::uint16_t>;
        // Mode 0 or 1: the first element not below g; mode -1: the last
        // element below g. The end when there is none.
        static List::const_iterator viSearchG(const List& list, std::uint16_t g, int mode);
        List::const_iterator viSearchGTab(std::uint16_t g, int mode) const { return viSearchG(vecSources, g, mode); }
        List::const_iterator viSearchGListenerTab(std::uint16_t g, int mode) const {
            return viSearchG(vecListeners, g, mode);
        }
        bool bIsSource(std::uint16_t g) const;
    };

    Compensate() = default;
    Compensate(const Compensate&) = delete;
    Compensate& operator=(const Compensate&) = delete;

    bool bTestPressG(std::uint16_t g) override { return stPress.bTestG(g); }
    bool bTestTempG(std::uint16_t g) override { return stTemp.bTestG(g); }
    bool bTestRG(std::uint16_t g) override { return stR.bTestG(g); }
    bool bTestPressM(std::uint8_t m_, std::uint8_t m) override { return stPress.bTestM(m_, m); }
    bool bTestTempM(std::uint8_t m_, std::uint8_t m) override { return stTemp.bTestM(m_, m); }
    bool bTestRM(std::uint8_t m_, std::uint8_t m) override { return stR.bTestM(m_, m); }
    std::uint8_t u8GetPress(std::uint16_t g, std::string& value) override;
    std::uint8_t u8GetTemp(std::uint16_t g, std::string& value) override;
    std::uint8_t u8GetR(std::uint16_t g, std::string& value) override;
    void vSetPress(std::uint16_t g, std::string& value) override;
    void vSetTemp(std::uint16_t g, std::string& value) override;
    void vSetR(std::uint16_t g, std::string& value, std::uint8_t decimals) override;
    bool bTestGListenerP(std::uint16_t g) override { return stPress.bTestGListener(g); }
    bool bTestGListenerT(std::uint16_t g) override { return stTemp.bTestGListener(g); }
    void vSetAutGListenerP(std::uint16_t g, std::uint32_t aut) override;
    void vSetAutGListenerT(std::uint16_t g, std::uint32_t aut) override;
    std::uint32_t u32GetAutGListenerP(std::uint16_t g) override { return stPress.u32GetAutGListener(g); }
    std::uint32_t u32GetAutGListenerT(std::uint16_t g) override { return stTemp.u32GetAutGListener(g); }
    void vDelGListenerP(std::uint16_t g) override { stPress.vDelGListener(g); }
    void vDelGListenerT(std::uint16_t g) override { stTemp.vDelGListener(g); }
    // All three channels, "*P", "*T", "*R" in turn.
    void vReset(std::uint16_t g) override;
    // "*P", "*T" or "*R" registers the point on that channel; other names do nothing.
    void vAddCompList(std::uint16_t g, std::uint8_t m_, std::uint8_t m, std::string& name) override;

    void vCPLog(const std::string& text, int severity) const;

    // The channels, for inspection.
    const CompChan& press() const { return stPress; }
    const CompChan& temp() const { return stTemp; }
    const CompChan& r() const { return stR; }

private:
    CompChan stPress;
    CompChan stTemp;
    CompChan stR;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
