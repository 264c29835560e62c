// The bus task's own work beside the wire time of the exchanges it makes:
// one read pass of the instruments' programming data (the forced read that
// follows every search, as vForceGetProg runs it), each instrument's device
// settings answered with prepared replies, every result handed on through
// the hand-off (emitted, then applied to the task's copy of the master
// JSON). The CPU time of the bus thread per instrument is set beside the
// time its request and reply bytes take on the wire at 921600 baud.

#include "ComPort.h"
#include "ComTaskProbe.h"
#include "JSONObject.h"
#include "Logger.h"
#include "NullProtocolServices.h"
#include "RatioReporter.h"
#include "Telegram.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::JSON::JSONObject;

constexpr int kDevices = 10;
constexpr double kBaud = 921600.0;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop
constexpr double kWireNanosPerByte = kBitsPerByte / kBaud * 1e9;
// Request frame: "*", address, frame id, instruction, "|", CRC; reply: CRC and ETX after the payload.
constexpr std::size_t kRequestFrame = 1 + 2 + 2 + 1 + 4;
constexpr std::size_t kReplyTail = 5;

std::string address(int d) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", d);
    return text;
}

// Answers every exchange at once from prepared replies and counts the bytes
// the exchange would take on the wire.
class ReplayPort : public ComPort {
public:
    ReplayPort() {
        lines = {{"t0", {"V7.04"}},
                 {"f1P19", {"GB Hall", "VO VEX7 AB CD 1.23", "GE A5 Bx M3 D4", "KF 10 1001", "Z1 60 1 2"}},
                 {"f2P19", {"SN 12345"}},
                 {"P50", {"KG k"}},
                 {"f4P19", {"HY 10"}},
                 {"f5P19", {"C4 1.000"}}};
    }
    bool bSendReceive(const std::string& addr, const std::string& instruction) override {
        answer = "  " + addr + "A0F0\r\n";
        const auto it = lines.find(instruction);
        if (it != lines.end()) {
            for (const auto& line : it->second) answer += line + "\r\n";
        }
        wire += kRequestFrame + instruction.size() + answer.size() + kReplyTail;
        ++exchanges;
        return true;
    }
    char* pchGetAnswer() override { return answer.data(); }
    std::string strGetID() override { return "A0"; }
    unsigned char u8GetError() override { return ERR_NONE; }
    void vReconnect() override {}

    std::size_t wire = 0;
    std::size_t exchanges = 0;

private:
    std::map<std::string, std::vector<std::string>> lines;
    std::string answer;
};

Json::Value loadMaster() {
    JSONObject file;
    file.loadFromFile(VEX_CONFIG_DIR "/master.json");
    return file.getRootValue();
}

// A task with kDevices instruments found at 00, 01, ... on the replay port,
// its results taken by a handler as the request side takes them.
struct Bus {
    struct Quiet {
        Quiet() {
            vextest::installNullProtocolServices();
            TALVERON::Logger::Instance().setLevel(3);
        }
    } quiet;
    ReplayPort port;
    TALVERON::type_sigComEventTelegram signal;
    Json::Value root = loadMaster();
    JSONObject master{root};
    vextest::ComTaskProbe task;
    std::size_t taken = 0;

    Bus() {
        signal.connect([this](TALVERON::type_pTelegram& t) {
            TALVERON::type_pTelegram mine = std::move(t);
            ++taken;
        });
        task.vSetMasterJson(&master);
        task.vLink(&port, &signal);
        for (int d = 0; d < kDevices; ++d) {
            task.gList.vNew(static_cast<std::uint16_t>(d));
            std::string a = address(d);
            task.gList[d]->bInit(&port, a, static_cast<unsigned short>(d), &task.jMaster);
        }
        task.gList.u16Count = kDevices;
        task.u8Status = ComTask::STAT_RUN;
    }
};

Bus& bus() {
    static Bus b;
    return b;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t wirePerPass = 0, exchangesPerPass = 0, telegramsPerPass = 0;

void BM_ForcedReadPass(benchmark::State& state) {
    Bus& b = bus();
    for (auto _ : state) {
        const std::size_t wire = b.port.wire, exchanges = b.port.exchanges, taken = b.taken;
        const double start = threadCpuSeconds();
        b.task.vForceGetProg();
        state.SetIterationTime(threadCpuSeconds() - start);
        wirePerPass = b.port.wire - wire;
        exchangesPerPass = b.port.exchanges - exchanges;
        telegramsPerPass = b.taken - taken;
    }
    if (telegramsPerPass == 0) state.SkipWithError("no telegram was handed on");
    state.counters["wire_bytes"] = static_cast<double>(wirePerPass);
    state.counters["telegrams"] = static_cast<double>(telegramsPerPass);
}
BENCHMARK(BM_ForcedReadPass)->UseManualTime();

const char* const kPass = "BM_ForcedReadPass/manual_time";

void printFigures(const RatioReporter& reporter) {
    const double cpu = reporter.nanos(kPass);
    if (cpu <= 0 || wirePerPass == 0) return;
    const double wire = static_cast<double>(wirePerPass) * kWireNanosPerByte;
    std::printf("\n%d instruments, per instrument: %zu exchanges, %zu bytes on the wire, %zu telegrams handed on\n",
                kDevices, exchangesPerPass / kDevices, wirePerPass / kDevices, telegramsPerPass / kDevices);
    std::printf("bus thread CPU %9.1f us per instrument, wire %9.1f us per instrument at 921600 baud\n",
                cpu / kDevices / 1000.0, wire / kDevices / 1000.0);
    std::printf("ratio %-32s %8.2f\n", "CPU time / wire time", cpu / wire);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printFigures(reporter);
    benchmark::Shutdown();
    return 0;
}
