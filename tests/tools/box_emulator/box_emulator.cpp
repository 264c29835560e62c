// The box's instruments on a pseudo-terminal, for the host on a PC:
//
//   box_emulator [--device-file FILE] [--loggers N] [--wlan-file FILE]
//
// Data loggers at 00..N-1 (N 1 by default), an RTA at 80 and a battery
// instrument at 90 (see BoxInstruments). The terminal's device path is
// written to the device file (replaced whole, so a reader never sees half
// of it), or to standard output without the option. With --wlan-file the
// board's WLAN module console answers on a second pseudo-terminal (echo,
// vendor WIZnet, SSID "Box", DHCP server off), whose path goes to that file.
// Serves until SIGTERM or SIGINT.
#include "BoxInstruments.h"
#include "FakeWlanConsole.h"
#include "InstrumentEmulator.h"
#include "MonitorBoard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Options {
    std::string deviceFile;
    std::string wlanFile;
    unsigned loggers = 1;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "box_emulator: %s\nusage: box_emulator [--device-file FILE] [--loggers N] [--wlan-file FILE]\n", why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage(("missing value of " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--device-file") {
            options.deviceFile = value;
        } else if (arg == "--wlan-file") {
            options.wlanFile = value;
        } else if (arg == "--loggers") {
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 1 || n > vextest::BoxInstruments::kMaxLoggers) {
                usage("--loggers takes 1..80");
            }
            options.loggers = static_cast<unsigned>(n);
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    return options;
}

bool writeDeviceFile(const std::string& file, const std::string& device) {
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << device << '\n';
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // Blocked before the emulator's thread starts, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        vextest::InstrumentEmulator emulator;
        vextest::BoxInstruments instruments(emulator, options.loggers);
        std::unique_ptr<vextest::FakeWlanConsole> wlan;
        if (!options.wlanFile.empty()) {
            wlan = std::make_unique<vextest::FakeWlanConsole>();
            wlan->setEcho(true);  // a shell console: each command comes back first
            wlan->answer(vextest::MonitorBoard::kVendorCmd, {"machine : WIZnet"});
            wlan->answer(vextest::MonitorBoard::kSsidCmd, {"\toption ssid 'Box'"});
            wlan->answer(vextest::MonitorBoard::kDhcpCmd, {"1"});
            if (!writeDeviceFile(options.wlanFile, wlan->devicePath())) {
                std::fprintf(stderr, "box_emulator: cannot write %s: %s\n", options.wlanFile.c_str(), std::strerror(errno));
                return 1;
            }
        }
        if (options.deviceFile.empty()) {
            std::printf("%s\n", emulator.devicePath().c_str());
            std::fflush(stdout);
        } else if (!writeDeviceFile(options.deviceFile, emulator.devicePath())) {
            std::fprintf(stderr, "box_emulator: cannot write %s: %s\n", options.deviceFile.c_str(), std::strerror(errno));
            return 1;
        }
        std::fprintf(stderr, "box_emulator: %u data logger(s) at 00.., RTA at 80, battery at 90 on %s\n",
                     options.loggers, emulator.devicePath().c_str());
        int received = 0;
        sigwait(&stop, &received);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "box_emulator: %s\n", e.what());
        return 1;
    }
}
