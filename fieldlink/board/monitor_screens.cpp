// Front-panel screens of the monitor module.

#include "monitor.h"
#include "monitor_state.h"

void vMonitorUpdate(void) {}
