// The measured-values cycle of the box beside its wire time: one TASK_MEAS
// reply per instrument (16 channel lines) decoded into its result telegram,
// that telegram applied to the image with JSONObject::modifyByInstruction,
// or the same SET entries assigned directly with jsoncpp; each part timed
// in the same loop of decode and use. The image holds
// 10 instruments x 4 connectors x 4 channels built from the node templates
// of config/master.json. Prints, from the medians: decode and apply per
// reply byte as a share of the byte's wire time at 921600 baud, and apply
// per SET entry beside the direct assignment.

#include "ComPort.h"
#include "JSONObject.h"
#include "JsonForm.h"
#include "Logger.h"
#include "NullProtocolServices.h"
#include "RatioReporter.h"
#include "Telegram.h"
#include "VexoraV7.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZELMARK::Fieldlink;
using TALVERON::Telegram;
using TALVERON::JSON::JSONObject;

constexpr int kDevices = 10, kConnectors = 4, kChannels = 4;
constexpr double kBaud = 921600.0;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop
constexpr double kWireNanosPerByte = kBitsPerByte / kBaud * 1e9;
constexpr std::size_t kFrameTail = 5;  // CRC (4 hex digits) and ETX after the payload

std::string address(int d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", d + 1);
    return text;
}

// A number as the instrument writes it: with a decimal comma.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string out = text;
    for (char& ch : out) {
        if (ch == '.') ch = ',';
    }
    return out;
}

// One channel line as the instrument writes it: value, maximum, minimum,
// mean, count, times and dates of maximum and minimum, status letters (none
// set), a cold-junction temperature measured by the instrument.
std::string channelLine(int d, int c, int m) {
    const double v = 1000.0 + d * 10.0 + c + m * 0.125;
    char tail[96];
    std::snprintf(tail, sizeof tail, ";%d;10:%02d:00;01.01.16;09:%02d:00;02.01.16;    ;T:21,5", 100 + m, c * 10 + m,
                  c * 10 + m);
    return std::to_string(c) + "." + std::to_string(m) + ";" + number(v) + ";" + number(v + 1.5) + ";" +
           number(v - 1.25) + ";" + number(v + 0.25) + tail;
}

// The reply payload (what the link hands over: header, headline, lines).
std::string measReply(int d) {
    std::string text = "  " + address(d) + "A0F0\r\nMEAS\r\n";
    for (int c = 0; c < kConnectors; ++c) {
        for (int m = 0; m < kChannels; ++m) text += channelLine(d, c, m) + "\r\n";
    }
    return text;
}

// Answers the measured-value query of each instrument with its reply, at once.
class MeasPort : public ComPort {
public:
    MeasPort() {
        for (int d = 0; d < kDevices; ++d) replies[address(d)] = measReply(d);
    }
    bool bSendReceive(const std::string& addr, const std::string& instruction) override {
        const auto it = replies.find(addr);
        if (instruction != "f1P18" || it == replies.end()) return false;
        answer = it->second;
        return true;
    }
    char* pchGetAnswer() override { return answer.data(); }
    std::string strGetID() override { return "A0"; }
    unsigned char u8GetError() override { return ERR_NONE; }
    void vReconnect() override {}

    std::size_t wireBytes() const {
        std::size_t n = 0;
        for (const auto& r : replies) n += r.second.size() + kFrameTail;
        return n;
    }

private:
    std::map<std::string, std::string> replies;
    std::string answer;
};

Json::Value loadMaster() {
    JSONObject file;
    file.loadFromFile(VEX_CONFIG_DIR "/master.json");
    return file.getRootValue();
}

// 10 active instruments of 4 connectors of 4 channels (3 decimals each) and
// their display menus, from the templates of the master JSON.
Json::Value image() {
    Json::Value root = loadMaster();
    JsonForm::ptgInit(root);
    Json::Value& devices = root["DATA"]["G"];
    devices = Json::Value(Json::arrayValue);
    Json::Value& menus = root["DISP"]["G"]["MEN"]["MEN"];
    const Json::Value deviceMenu = menus[0];
    menus = Json::Value(Json::arrayValue);
    for (int d = 0; d < kDevices; ++d) {
        Json::Value dev = JsonForm::jGetDeviceNode(DEVICENODE_G, true);
        dev["ADR"] = address(d);
        dev["M_"] = Json::Value(Json::arrayValue);
        dev["A_"] = Json::Value(Json::arrayValue);
        Json::Value menu = deviceMenu;
        const Json::Value connectorMenu = menu["M_"]["MEN"]["MEN"][0];
        menu["M_"]["MEN"]["MEN"] = Json::Value(Json::arrayValue);
        for (int c = 0; c < kConnectors; ++c) {
            Json::Value con = JsonForm::jGetDeviceNode(DEVICENODE_M_, true);
            con["ADR"] = "M" + address(d) + std::to_string(c);
            con["M"] = Json::Value(Json::arrayValue);
            Json::Value cmenu = connectorMenu;
            const Json::Value channelMenu = cmenu["M"]["MEN"]["MEN"][0];
            cmenu["M"]["MEN"]["MEN"] = Json::Value(Json::arrayValue);
            for (int m = 0; m < kChannels; ++m) {
                Json::Value ch = JsonForm::jGetDeviceNode(DEVICENODE_M, true);
                ch["ADR"] = con["ADR"].asString() + "_" + std::to_string(m);
                ch["AP"] = 3u;
                con["M"].append(ch);
                cmenu["M"]["MEN"]["MEN"].append(channelMenu);
            }
            con["MCT"] = kChannels;
            dev["M_"].append(con);
            menu["M_"]["MEN"]["MEN"].append(cmenu);
        }
        dev["M_CT"] = kConnectors;
        devices.append(dev);
        menus.append(menu);
    }
    root["DATA"]["GCT"] = kDevices;
    return root;
}

// The path texts of the SET entries of one channel line, in the decoder's order.
std::vector<std::string> channelPaths(int d, int c, int m) {
    const std::string ch = "$.DATA.G[" + std::to_string(d) + "].M_[" + std::to_string(c) + "].M[" +
                           std::to_string(m) + "].MV.";
    const std::string menu = "$.DISP.G.MEN.MEN[" + std::to_string(d) + "].M_.MEN.MEN[" + std::to_string(c) +
                             "].M.MEN.MEN[" + std::to_string(m) + "].KK.MEN.";
    return {ch + "MW.VAL",  ch + "MAW.VAL", ch + "MIW.VAL",  ch + "MTW.VAL",   ch + "N.VAL",  ch + "MAZ.VAL",
            ch + "MAD.VAL", ch + "MIZ.VAL", ch + "MID.VAL",  ch + "STF.VAL",   ch + "MVF.KAL", ch + "MVF.REL",
            ch + "MVF.MT",  ch + "MVF.CT",  ch + "MVF.CT_",  ch + "CT.VAL",    ch + "MVF.CP", ch + "MVF.CP_",
            ch + "CP.VAL",  menu + "CP_.VAL", ch + "MVF.MT", ch + "CJ.VAL"};
}

// The same entries as plain jsoncpp assignments from the root; `list` is the
// telegram's SET list, `k` its next entry.
void directChannel(Json::Value& root, const Json::Value& list, Json::ArrayIndex& k, int d, int c, int m) {
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MW"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MAW"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MIW"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MTW"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["N"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MAZ"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MAD"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MIZ"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MID"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["STF"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["KAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["REL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["MT"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["CT"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["CT_"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["CT"]["VAL"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["CP"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["CP_"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["CP"]["VAL"] = list[k++]["VAL"];
    root["DISP"]["G"]["MEN"]["MEN"][d]["M_"]["MEN"]["MEN"][c]["M"]["MEN"]["MEN"][m]["KK"]["MEN"]["CP_"]["VAL"] =
        list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["MVF"]["MT"] = list[k++]["VAL"];
    root["DATA"]["G"][d]["M_"][c]["M"][m]["MV"]["CJ"]["VAL"] = list[k++]["VAL"];
}

// The image, a protocol object on the port, and one decoded reply per instrument.
struct Cycle {
    struct Quiet {
        Quiet() {
            vextest::installNullProtocolServices();
            TALVERON::Logger::Instance().setLevel(3);
        }
    } quiet;
    MeasPort port;
    Json::Value root = image();
    JSONObject master{root};
    VexoraV7 v7{&port, &master};
    std::vector<std::unique_ptr<Telegram>> decoded;
    std::size_t entries = 0;
    std::string fault;

    Cycle() {
        for (int d = 0; d < kDevices; ++d) decoded.push_back(decode(d));
        for (const auto& t : decoded) JSONObject::modifyByInstruction(master, *t, nullptr);
        check();
    }

    std::unique_ptr<Telegram> decode(int d) {
        std::string addr = address(d);
        return std::unique_ptr<Telegram>(v7.ptgSetTask(addr, static_cast<unsigned short>(d), 0xff, 0xff, TASK_MEAS, 0));
    }

    const Json::Value& setList(int d) const { return decoded[d]->getRootValue()["INST"]["SET"]["VAL"]; }

    // The decoded entries are the ones directChannel writes, in order.
    void check() {
        for (int d = 0; d < kDevices && fault.empty(); ++d) {
            const Json::Value& list = setList(d);
            Json::ArrayIndex k = 0;
            for (int c = 0; c < kConnectors; ++c) {
                for (int m = 0; m < kChannels; ++m) {
                    for (const std::string& path : channelPaths(d, c, m)) {
                        if (k >= list.size() || list[k]["DEST"]["PATH"].asString() != path) {
                            fault = "entry " + std::to_string(k) + " of G" + std::to_string(d) + " is not " + path;
                            return;
                        }
                        ++k;
                    }
                }
            }
            if (k != list.size()) fault = "G" + std::to_string(d) + " has more entries than expected";
            entries += k;
        }
    }
};

Cycle& cycle() {
    static Cycle c;
    return c;
}

void counters(benchmark::State& state, const Cycle& c) {
    if (!c.fault.empty()) state.SkipWithError(c.fault.c_str());
    state.counters["wire_bytes"] = static_cast<double>(c.port.wireBytes());
    state.counters["set_entries"] = static_cast<double>(c.entries);
}

// The same entries as plain jsoncpp assignments from the root.
void directAll(Json::Value& root, const Telegram& t, int d) {
    const Json::Value& list = t.getRootValue()["INST"]["SET"]["VAL"];
    Json::ArrayIndex k = 0;
    for (int c = 0; c < kConnectors; ++c) {
        for (int m = 0; m < kChannels; ++m) directChannel(root, list, k, d, c, m);
    }
}

enum class Part { Decode, Apply, Direct };

// One pass over the instruments: each reply decoded into a new telegram,
// then applied to the image or assigned directly. Only `part` is timed (the
// decode with the telegram's destruction), the rest runs around it, so each
// part finds the telegram and the image as the cycle leaves them.
double pass(Cycle& c, Part part) {
    using Clock = std::chrono::steady_clock;
    Clock::duration timed{};
    for (int d = 0; d < kDevices; ++d) {
        const Clock::time_point start = Clock::now();
        std::unique_ptr<Telegram> t = c.decode(d);
        if (part == Part::Decode) {
            t.reset();
            timed += Clock::now() - start;
            continue;
        }
        const Clock::time_point decoded = Clock::now();
        if (part == Part::Apply) {
            JSONObject::modifyByInstruction(c.master, *t, nullptr);
        } else {
            directAll(c.master.getRootValue(), *t, d);
        }
        benchmark::ClobberMemory();
        timed += Clock::now() - decoded;
    }
    return std::chrono::duration<double>(timed).count();
}

void run(benchmark::State& state, Part part) {
    Cycle& c = cycle();
    for (auto _ : state) state.SetIterationTime(pass(c, part));
    counters(state, c);
}

void BM_MeasDecode(benchmark::State& state) { run(state, Part::Decode); }
void BM_MeasApply(benchmark::State& state) { run(state, Part::Apply); }
void BM_MeasDirect(benchmark::State& state) { run(state, Part::Direct); }
BENCHMARK(BM_MeasDecode)->UseManualTime();
BENCHMARK(BM_MeasApply)->UseManualTime();
BENCHMARK(BM_MeasDirect)->UseManualTime();

// Run names of manually timed benchmarks.
const char* const kDecode = "BM_MeasDecode/manual_time";
const char* const kApply = "BM_MeasApply/manual_time";
const char* const kDirect = "BM_MeasDirect/manual_time";

void printFigures(const RatioReporter& reporter) {
    const Cycle& c = cycle();
    const double decode = reporter.nanos(kDecode), apply = reporter.nanos(kApply), direct = reporter.nanos(kDirect);
    if (decode <= 0 || apply <= 0 || direct <= 0 || c.entries == 0) return;
    const double bytes = static_cast<double>(c.port.wireBytes()), entries = static_cast<double>(c.entries);
    const double share = 100.0 / kWireNanosPerByte / bytes;
    std::printf("\n%d replies, %.0f bytes on the wire each, %.0f SET entries each; wire time %.2f us per byte\n",
                kDevices, bytes / kDevices, entries / kDevices, kWireNanosPerByte / 1000.0);
    std::printf("decode          %7.1f ns per reply byte  %6.2f %% of wire time\n", decode / bytes, decode * share);
    std::printf("apply           %7.1f ns per reply byte  %6.2f %% of wire time\n", apply / bytes, apply * share);
    std::printf("decode + apply  %7.1f ns per reply byte  %6.2f %% of wire time\n", (decode + apply) / bytes,
                (decode + apply) * share);
    std::printf("per SET entry: decode %.0f ns, apply %.0f ns, direct jsoncpp %.0f ns\n", decode / entries,
                apply / entries, direct / entries);
    reporter.printRatio("apply per SET entry", kApply, kDirect);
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
