#pragma once
// The memory read-out service as the protocol object uses it. The shared
// instance comes from an installed source (take/release of a reference);
// the default source is the real decoder, Singleton<MemV7>. With no source
// installed, protocol objects cannot be made.
//
// Operations write into the result telegram they are given; they never
// replace or delete it.

#include "JSONObject.h"
#include "Telegram.h"

#include <cstdint>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

class MemV7Service {
public:
    // Read-out modes of uDecodeMem.
    enum DECMODE : std::uint8_t { DECMODE_NORM = 0, DECMODE_HEADER = 1, DECMODE_LASTBLOCK = 2 };
    // Results of uDecodeMem.
    enum MEMBLOCK : unsigned { MEM_EMPTYBLOCK = 0, MEM_PARTBLOCK = 1, MEM_FULLBLOCK = 2 };

    virtual ~MemV7Service() = default;

    // Restart: every new protocol object calls it once.
    virtual void vReset() = 0;
    virtual void vStart(const std::string& G, std::uint16_t gidx, TALVERON::JSON::JSONObject* master) = 0;
    virtual void vStop(const std::string& G) = 0;
    virtual void vFlush(const std::string& G, TALVERON::Telegram* result) = 0;
    // Returns when the block handed over last is decoded.
    virtual void vWaitDecode() = 0;
    virtual unsigned uDecodeMem(const std::string& G, const std::string& reply, TALVERON::Telegram*& result,
                                std::uint8_t mode, std::uint16_t count) = 0;
    // True from the hand-over of a full block until it is decoded.
    virtual bool bBusy() = 0;
    virtual std::uint16_t u16SearchOldestTimeStamp() = 0;
    virtual bool bGetLimitTimestamp(TALVERON::Telegram*& result) = 0;

    using Take = MemV7Service* (*)();
    using Release = void (*)();
    // The source of the shared instance; null functions uninstall it.
    static void vInstall(Take take, Release release);
    // Back to Singleton<MemV7>.
    static void vInstallDefault();
    // A counted reference, null when no source is installed.
    static MemV7Service* ptTake();
    static void vRelease();
};

}  // namespace Fieldlink
}  // namespace ZELMARK
