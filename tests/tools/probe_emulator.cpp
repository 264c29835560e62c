// An emulated instrument at every address 00..99 on a pseudo-terminal, and
// a temporary folder laid out as sysfs after exporting GPIO 103 and 104.
//
//   probe_emulator                 prints the settings for the probe tool and
//                                  serves until interrupted (Ctrl-C)
//   probe_emulator <program> ...   runs the program with those settings (its
//                                  standard input and output are this one's)
//                                  and ends with its exit status
//
// Each instrument answers a request with a data line that repeats the
// instruction: "  <address><id>F0\r\n<instruction>\r\n".
#include "InstrumentEmulator.h"
#include "TempDir.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

class EchoInstrument : public vextest::InstrumentResponder {
public:
    vextest::WireReply respond(const vextest::WireRequest& request) override {
        return vextest::WireReply::data({request.instruction});
    }
};

void makeGpioFolder(const vextest::TempDir& dir) {
    vextest::writeFile(dir.file("export"), "");
    for (const char* line : {"gpio103", "gpio104"}) {
        mkdir(dir.file(line).c_str(), 0700);
        vextest::writeFile(dir.file(line) + "/value", "");
        vextest::writeFile(dir.file(line) + "/direction", "");
    }
}

// The program gets an empty signal mask and default handlers; this process
// keeps SIGINT and SIGTERM blocked, so Ctrl-C ends only the program.
int runProgram(char** argv) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "probe_emulator: cannot start %s: %s\n", argv[0], std::strerror(rc));
        return 127;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before the emulator's thread starts, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    vextest::TempDir gpio;
    makeGpioFolder(gpio);
    vextest::InstrumentEmulator emulator;
    auto instrument = std::make_shared<EchoInstrument>();
    for (int a = 0; a < 100; ++a) {
        char address[3];
        std::snprintf(address, sizeof address, "%02d", a);
        emulator.attach(address, instrument);
    }
    setenv("VEX_PROBE_UART", emulator.devicePath().c_str(), 1);
    setenv("VEX_PROBE_GPIO_ROOT", gpio.path().c_str(), 1);

    if (argc > 1) return runProgram(argv + 1);
    std::printf("export VEX_PROBE_UART=%s\nexport VEX_PROBE_GPIO_ROOT=%s\n", emulator.devicePath().c_str(),
                gpio.path().c_str());
    std::fprintf(stderr, "probe_emulator: instruments 00..99 answer; Ctrl-C ends\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
