#include "ThreadInfo.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace TALVERON {

std::string strThreadIdentity() {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ThreadID: 0x%lx PID: %d LWP: %ld", static_cast<unsigned long>(pthread_self()),
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    return buf;
}

}  // namespace TALVERON
