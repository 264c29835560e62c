#include "BoardFixture.h"

#include "board/i2c.h"
#include "board/ioexp_mcp23016.h"

namespace vextest {

ExpanderFixture::ExpanderFixture() {
    bus.attach(IOEXP_ADDRESS, expander);
    I2C_Init(1);
    I2C_BusActivSet(1);
    IOExpInit(0xFF, 0x31);
    bus.clearLog();
}

ExpanderFixture::~ExpanderFixture() { I2C_BusActivSet(0); }

}  // namespace vextest
