// Cost of the instrument link's own work: CRC throughput, and the CPU time of
// one framed exchange (request frame built, reply collected and checked)
// beside the time that exchange's bytes take on the wire at 921600 baud.
#include "com.h"
#include "crc.h"
#include "spi.h"
#include "timestamp.h"

#include <benchmark/benchmark.h>
#include <linux/spi/spidev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr double kBaud = 921600.0;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop

std::string framed(const std::string& payload) {
    char crc[5];
    std::snprintf(crc, sizeof crc, "%.4X",
                  static_cast<unsigned>(CRC_Fast(reinterpret_cast<const uint8_t*>(payload.data()), payload.size())));
    return payload + crc + "\x03";
}

// A measured-value reply of 16 channels.
std::string measuredReply() {
    std::string payload = "  00A0F0\r\nHeadline;16\r\n";
    for (int i = 0; i < 16; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "M%02d;  %7.3f;mbar;0\r\n", i, 1000.0 + i * 0.125);
        payload += line;
    }
    return framed(payload);
}

const std::string kReply = measuredReply();
const char kInstruction[] = "f1P18";

// In-memory SPI bus: every transfer is answered with kReply in one chunk.
bool replyPending = false;
int busOpen(const char*, int) { return 5; }
int busClose(int) { return 0; }
int busIoctl(int, unsigned long, void* arg) {
    replyPending = true;
    return static_cast<int>(static_cast<struct spi_ioc_transfer*>(arg)->len);
}
ssize_t busRead(int, void* buffer, size_t count) {
    if (!replyPending) {
        errno = EAGAIN;
        return -1;
    }
    replyPending = false;
    const size_t n = std::min(count, kReply.size());
    std::memcpy(buffer, kReply.data(), n);
    return static_cast<ssize_t>(n);
}
int busSelect(int, fd_set* r, fd_set*, fd_set*, struct timeval*) {
    if (replyPending) return 1;
    FD_ZERO(r);
    return 0;
}
const SPI_Bus memoryBus = {busOpen, busClose, busIoctl, busRead, busSelect};

// CPU time of the calling thread, in seconds.
double cpuSeconds() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Times the benchmark loop on the thread's CPU clock.
struct CpuTimer {
    double start = cpuSeconds();
    double perIteration(const benchmark::State& state) const {
        return (cpuSeconds() - start) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    }
};

void reportWire(benchmark::State& state, const CpuTimer& timer, double wireBytes) {
    const double wire = wireBytes * kBitsPerByte / kBaud;
    state.counters["wire_bytes"] = wireBytes;
    state.counters["wire_us"] = wire * 1e6;
    state.counters["cpu_us"] = timer.perIteration(state) * 1e6;
    state.counters["cpu_pct_of_wire"] = 100.0 * timer.perIteration(state) / wire;
}

void reportThroughput(benchmark::State& state, const CpuTimer& timer, double bytes) {
    state.counters["MB_per_s"] = bytes / timer.perIteration(state) / 1e6;
}

constexpr double kRequestBytes = 1 + 2 + 2 + sizeof kInstruction - 1 + 1 + 4;

void BM_CrcFast(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    CpuTimer timer;
    for (auto _ : state) benchmark::DoNotOptimize(CRC_Fast(data.data(), data.size()));
    reportThroughput(state, timer, static_cast<double>(data.size()));
}
BENCHMARK(BM_CrcFast)->Arg(12)->Arg(1024)->Arg(64000);

void BM_CrcSlow(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    CpuTimer timer;
    for (auto _ : state) benchmark::DoNotOptimize(CRC_Slow(data.data(), data.size()));
    reportThroughput(state, timer, static_cast<double>(data.size()));
}
BENCHMARK(BM_CrcSlow)->Arg(1024);

void BM_EncodeRequest(benchmark::State& state) {
    char frame[COM_FRAME_SIZE];
    CpuTimer timer;
    for (auto _ : state) benchmark::DoNotOptimize(Com_BuildFrame(frame, sizeof frame, "00", "A0", kInstruction));
    reportWire(state, timer, kRequestBytes);
}
BENCHMARK(BM_EncodeRequest);

void BM_DecodeReply(benchmark::State& state) {
    std::string copy = kReply;
    CpuTimer timer;
    for (auto _ : state) {
        std::memcpy(&copy[0], kReply.data(), kReply.size());
        benchmark::DoNotOptimize(Com_CheckReply(reinterpret_cast<uint8_t*>(&copy[0]), copy.size()));
    }
    reportWire(state, timer, static_cast<double>(kReply.size()));
}
BENCHMARK(BM_DecodeReply);

// The whole exchange: frame built and sent, reply collected byte by byte
// (0x00 substitution, ETX test) and its CRC checked.
void BM_FramedExchange(benchmark::State& state) {
    SPI_SetBus(&memoryBus);
    int error = 0;
    if (Com_Init('S') < 0 || SPI_Init("/dev/bench-spidev", &error) < 0) {
        state.SkipWithError("link did not open");
        return;
    }
    char* answer = nullptr;
    char id[3];
    uint8_t code = 0;
    CpuTimer timer;
    for (auto _ : state) {
        if (Com_Tranceive("00", kInstruction, &answer, id, &code) != 0) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    reportWire(state, timer, kRequestBytes + static_cast<double>(kReply.size()));
    Com_Close();
    SPI_Close();
    SPI_SetBus(nullptr);
}
BENCHMARK(BM_FramedExchange);

}  // namespace

BENCHMARK_MAIN();
