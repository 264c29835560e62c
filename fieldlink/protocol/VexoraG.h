#pragma once
// One instrument at one bus address: identifies it by its version answer,
// owns the protocol object that speaks to it, keeps the bus task's flags
// for it and counts its missing answers.
//
// Threads: everything runs on the bus thread except vInterrupt, which the
// sending side and the close of the connection call on their own threads.
// The active flag is atomic, and the protocol object is replaced and reached
// by vInterrupt only under mtxProtocol, so an interrupt never meets an
// object that bInit is deleting.

#include "ComPort.h"
#include "JSONObject.h"
#include "Vexora.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

class VexoraG {
public:
    VexoraG();
    VexoraG(const VexoraG&) = delete;
    VexoraG& operator=(const VexoraG&) = delete;
    virtual ~VexoraG();

    // Asks the address for its version ("t0") and makes the protocol object
    // for a version-7 instrument. False for silence and other versions.
    virtual bool bInit(ComPort* pcp, std::string& G, unsigned short gidx, TALVERON::JSON::JSONObject* master);

    virtual bool bCheckActive() { return bActive.load(); }
    virtual bool bCheckStartFlag() { return bStartFlag; }
    virtual void vSetStartFlag(bool value) { bStartFlag = value; }
    virtual bool bCheckMemFlag() { return bMemFlag; }
    virtual void vSetMemFlag(bool value) { bMemFlag = value; }
    virtual bool bCheckDlFlag() { return bDlFlag; }
    virtual bool bCheckAkkuFlag() { return bAkkuFlag; }
    virtual bool bCheckRtaFlag() { return bRtaFlag; }
    virtual bool bCheckKonfigFlags(unsigned long bits) { return (ulKonfigFlags & bits) != 0; }
    virtual void vSetKonfigFlags(unsigned long bits) { ulKonfigFlags |= bits; }
    virtual void vDelKonfigFlags(unsigned long bits) { ulKonfigFlags &= ~bits; }
    virtual void vSetGidx(unsigned short gidx) { u16Gidx = gidx; }
    virtual std::string VersionString() { return strVersion; }
    virtual void LogInfos(int severity);
    // True below the sixth missing answer in a row; from the sixth on the
    // instrument is deactivated.
    virtual bool bIncNoAnswer();
    virtual void vResetErrorStatus() { u8NoAnswer = 0; }

    // Forwarders to the protocol object; ErrorInfoException while inactive.
    virtual TALVERON::Telegram* ptgSetTask(unsigned char m_, unsigned char m, TASKS job, unsigned short value);
    virtual TALVERON::Telegram* ptgSetTask(TALVERON::Telegram* request, PROGTASKS task);
    virtual void vInterrupt();
    virtual void vClearInterrupt();
    // The oldest protocol error code, 0 when none.
    virtual unsigned int uiGetVexError();

    unsigned long u32GetKonfigFlags() { return ulKonfigFlags; }
    bool bIncRequestfactor();
    bool bDecRequestfactor();
    unsigned char u8GetRequestfactor() { return u8RequestFactor; }
    void vVGLog(std::string text, int severity);

private:
    void vRequireActive(const char* operation);
    void vReplaceProtocol(TALVERON::JSON::JSONObject* master);

    std::atomic<bool> bActive{false};
    bool bStartFlag = false;
    bool bMemFlag = false;
    unsigned long ulKonfigFlags = 0;
    bool bDlFlag = false;
    bool bAkkuFlag = false;
    bool bRtaFlag = false;
    std::uint8_t u8NoAnswer = 0;
    std::uint8_t u8RequestFactor = 1;
    ComPort* ptPort = nullptr;
    std::unique_ptr<Vexora> ptVexora;
    std::string strG;
    std::string strVersion;
    std::uint16_t u16Gidx = 255;

    std::mutex mtxProtocol;  // guards ptVexora and strG against vInterrupt
};

}  // namespace Fieldlink
}  // namespace ZELMARK
