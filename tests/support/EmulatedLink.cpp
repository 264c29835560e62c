#include "EmulatedLink.h"

#include "Clock.h"
#include "JSONObject.h"
#include "com.h"

namespace vextest {

EmulatedLink::EmulatedLink(unsigned timeoutMs) {
    TALVERON::setDefaultClock(clock);
    Com_SetTimeout(timeoutMs);
    emulator.attach("01", model);
    Json::Value config = emulator.jUartSettings();
    TALVERON::JSON::JSONObject settings(config);
    port = std::make_unique<ZELMARK::Fieldlink::ComPort>(settings);
}

EmulatedLink::~EmulatedLink() {
    port.reset();
    Com_SetTimeout(COM_TIMEOUT_MS);
    TALVERON::setDefaultClock(nullptr);
}

}  // namespace vextest
