// Cost of the common layer's JSON paths and instruction applier, each beside
// the same work done by direct jsoncpp access. Prints the ratios at the end.

#include "JSONObject.h"
#include "JsonPath.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using TALVERON::JSON::JSONObject;
using TALVERON::JSON::JsonPath;

namespace {

constexpr int kDevices = 10, kConnectors = 4, kChannels = 4;

Json::Value valueNode(const char* val) {
    Json::Value n(Json::objectValue);
    n["VAL"] = val;
    n["INP"]["MODE"] = "N";
    n["INP"]["DG"] = 5;
    n["INP"]["DP"] = 2;
    n["INP"]["AUT"] = 0;
    return n;
}

// 10 instruments x 4 connectors x 4 channels, with the members a live image holds.
Json::Value image() {
    Json::Value root(Json::objectValue);
    Json::Value& g = root["DATA"]["G"];
    for (int d = 0; d < kDevices; ++d) {
        Json::Value dev(Json::objectValue);
        dev["ACT"] = true;
        dev["DL"] = d % 2 == 0;
        dev["ADR"] = std::to_string(d);
        dev["GB"] = valueNode("Instrument");
        dev["DLE"]["ZYK"] = valueNode("000100");
        for (int c = 0; c < kConnectors; ++c) {
            Json::Value con(Json::objectValue);
            con["ACT"] = true;
            con["ADR"] = std::to_string(c);
            con["B"] = valueNode("NiCr");
            for (int m = 0; m < kChannels; ++m) {
                Json::Value ch(Json::objectValue);
                ch["ACT"] = m != 3;
                ch["ADR"] = std::to_string(c) + std::to_string(m);
                ch["VAL"] = 20.5 + m;
                ch["DIM"] = valueNode("C");
                ch["KB"] = valueNode("Temp");
                ch["GW"] = valueNode("100.00");
                ch["BA"] = valueNode("0.00");
                con["M"].append(ch);
            }
            dev["M_"].append(con);
        }
        g.append(dev);
    }
    root["DATA"]["GCT"] = kDevices;
    return root;
}

const std::string kFilterPath = "$.DATA.G[?(@.DL == true)].M_[*].M[?(@.ACT == true)].VAL";

void BM_PathFilter(benchmark::State& state) {
    const Json::Value root = image();
    std::vector<const Json::Value*> out;
    for (auto _ : state) {
        out.clear();
        JsonPath::Parse(root, kFilterPath, &out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["matches"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PathFilter);

void BM_DirectFilter(benchmark::State& state) {
    const Json::Value root = image();
    std::vector<const Json::Value*> out;
    for (auto _ : state) {
        out.clear();
        for (const Json::Value& dev : root["DATA"]["G"]) {
            if (!dev["DL"].isBool() || !dev["DL"].asBool()) continue;
            for (const Json::Value& con : dev["M_"]) {
                for (const Json::Value& ch : con["M"]) {
                    if (ch["ACT"].isBool() && ch["ACT"].asBool()) out.push_back(&ch["VAL"]);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["matches"] = static_cast<double>(out.size());
}
BENCHMARK(BM_DirectFilter);

void BM_PathConcrete(benchmark::State& state) {
    const Json::Value root = image();
    std::vector<const Json::Value*> out;
    const std::string path = "$.DATA.G[7].M_[2].M[1].GW.VAL";
    for (auto _ : state) {
        out.clear();
        JsonPath::Parse(root, path, &out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PathConcrete);

void BM_DirectConcrete(benchmark::State& state) {
    const Json::Value root = image();
    for (auto _ : state) {
        const Json::Value& v = root["DATA"]["G"][7]["M_"][2]["M"][1]["GW"]["VAL"];
        benchmark::DoNotOptimize(&v);
    }
}
BENCHMARK(BM_DirectConcrete);

// 50 SET entries: the measured values of the first instruments' channels.
Json::Value setBody() {
    Json::Value body(Json::objectValue);
    Json::Value& list = body["INST"]["SET"]["VAL"];
    for (int k = 0; k < 50; ++k) {
        const int d = k / (kConnectors * kChannels), c = (k / kChannels) % kConnectors, m = k % kChannels;
        Json::Value e(Json::objectValue);
        e["DEST"]["PATH"] = "$.DATA.G[" + std::to_string(d) + "].M_[" + std::to_string(c) + "].M[" +
                            std::to_string(m) + "].VAL";
        e["MODE"] = 0;
        e["VAL"] = 12.5 + k;
        list.append(e);
    }
    return body;
}

void BM_ApplySet50(benchmark::State& state) {
    Json::Value root = image();
    JSONObject document(root);
    const Json::Value body = setBody();
    for (auto _ : state) {
        JSONObject::modifyByInstruction(document, TALVERON::JSON::InstructionBody(body), nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ApplySet50);

void BM_DirectSet50(benchmark::State& state) {
    Json::Value root = image();
    const Json::Value body = setBody();
    for (auto _ : state) {
        for (int k = 0; k < 50; ++k) {
            const int d = k / (kConnectors * kChannels), c = (k / kChannels) % kConnectors, m = k % kChannels;
            root["DATA"]["G"][d]["M_"][c]["M"][m]["VAL"] = body["INST"]["SET"]["VAL"][k]["VAL"];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectSet50);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("path with filters", "BM_PathFilter", "BM_DirectFilter");
    reporter.printRatio("concrete path", "BM_PathConcrete", "BM_DirectConcrete");
    reporter.printRatio("50-entry SET body", "BM_ApplySet50", "BM_DirectSet50");
    benchmark::Shutdown();
    return 0;
}
