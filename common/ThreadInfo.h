#pragma once
// "ThreadID: 0x... PID: ... LWP: ..." of the calling thread, for the start and
// end lines that every worker thread logs.

#include <string>

namespace TALVERON {

std::string strThreadIdentity();

}  // namespace TALVERON
