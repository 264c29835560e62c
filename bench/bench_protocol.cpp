// Cost of the protocol object's reply work beside the wire time: the reply
// check per reply byte, and the template interpreter per field, each next to
// the time one byte (or the bytes of one field) takes on the wire at 921600
// baud. Counters in seconds ("u" micro, "n" nano, "p" pico).
#include "ComPort.h"
#include "JsonForm.h"
#include "Logger.h"
#include "NullProtocolServices.h"
#include "VexoraV7.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace ZELMARK::Fieldlink;

constexpr double kBaud = 921600.0;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop
constexpr double kWireSecondsPerByte = kBitsPerByte / kBaud;

using Port = vextest::SilentPort;

// A reply of `lines` measured-value lines after its headline.
std::string reply(int lines) {
    std::string text = "  01A0F0k0\r\nHeadline;16\r\n";
    for (int i = 0; i < lines; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%d.%d;  %7.3f;1001.000;999.000;1000.000;120;10:00:00;01.01.16;T:21,5\r\n",
                      i / 10, i % 10, 1000.0 + i * 0.125);
        text += line;
    }
    return text;
}

struct Protocol {
    struct Services {
        Services() { vextest::installNullProtocolServices(); }
    } services;
    Port port;
    Json::Value document;
    TALVERON::JSON::JSONObject master;
    VexoraV7 v7;
    TALVERON::Telegram result{JsonForm::strDataInstrSetValRaw};

    Protocol()
        : document(masterDocument()), master(document), v7(&port, &master) {
        TALVERON::Logger::Instance().setLevel(3);
        v7.stMailBox.ptgResult = &result;
        v7.stMailBox.strG = "01";
    }
    ~Protocol() { v7.stMailBox.ptgResult = nullptr; }
    static Json::Value masterDocument() {
        Json::Value d;
        d["DATA"]["G"][0]["M_"][0]["M"][0]["MV"]["MW"]["VAL"] = "1000.125";
        return d;
    }
};

// The whole reply check of a reply to an instruction whose lines need no
// decoder: header, flags, and the walk over every line.
void BM_ReplyCheck(benchmark::State& state) {
    Protocol p;
    const std::string text = reply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        p.v7.stMailBox.strAnswer = text;
        p.v7.u32InstrNr = VexoraV7::INST_INIT6K;
        p.v7.vResponseDecode();
        if (!p.v7.stMailBox.bSuccess) state.SkipWithError("reply refused");
    }
    const double bytes = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["per_byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["wire_per_byte"] = benchmark::Counter(kWireSecondsPerByte);
}
BENCHMARK(BM_ReplyCheck)->Arg(1)->Arg(16)->Arg(100);

// One field through the interpreter: conversion specs replaced, path
// formatted, value converted and written (or compared, with changed-only).
void BM_InterpreterField(benchmark::State& state) {
    static const struct {
        const char* group;
        const char* field;
    } kinds[] = {
        {"P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|", "1000.125"},
        {"P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%4.3f<|", "1000,125"},
        {"P@$.DATA.G[%d].M_[%d].M[%d].MV.N.VAL@P|>%d<|", "120"},
        {"P@$.DATA.G[%d].M_[%d].M[%d].BE.EF|~%s~|.VAL@P|>%b<|", "3"},
    };
    const auto& kind = kinds[state.range(0)];
    Protocol p;
    VexoraV7::MailBox& mb = p.v7.stMailBox;
    mb.u16Gidx = 0;
    mb.u8M_ = mb.u8M = 0;
    mb.bChangedOnly = state.range(1) != 0;
    for (auto _ : state) {
        mb.u16Count = 0;
        mb.strParam = kind.field;
        benchmark::DoNotOptimize(p.v7.bWriteFieldGroup(kind.group, true));
    }
    const double fieldBytes = static_cast<double>(std::string(kind.field).size()) + 1;  // with its separator
    state.SetLabel(std::string(kind.group).substr(std::string(kind.group).rfind("|>")) +
                   (mb.bChangedOnly ? " changed-only" : ""));
    state.counters["per_field"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["wire_per_field"] = benchmark::Counter(fieldBytes * kWireSecondsPerByte);
}
BENCHMARK(BM_InterpreterField)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
