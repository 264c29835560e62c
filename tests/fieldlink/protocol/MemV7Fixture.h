#pragma once
// Fixture of the memory read-out tests: a started decoder on a fake clock,
// read-outs built from header columns and data lines, and the MEM entries of
// the result telegrams.
#include "MemV7.h"

#include "CommonComTime.h"
#include "JsonForm.h"
#include "Telegram.h"

#include "FakeClock.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace memtest {

using ZELMARK::Fieldlink::JsonForm;
using ZELMARK::Fieldlink::MemV7;
using ZELMARK::Fieldlink::MemV7Service;
using TALVERON::Telegram;
using Texts = std::vector<std::string>;

// Milliseconds of "dd.mm.yyyy hh:mm:ss.fff" (UTC).
inline std::uint64_t ms(const std::string& stamp) {
    std::string text = stamp;
    return TALVERON::CommonComTime().u64GetMillis(text);
}

// A header read-out whose sixth line names the columns after date and time.
inline std::string headerText(const Texts& columns) {
    std::string line5 = "\"Datum\";\"Zeit\"";
    for (const std::string& c : columns) line5 += ";" + c;
    return "\"VEXORA\"\r\n\"Speicher\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n" + line5 + "\r\n\"Ende\"\r\n";
}

inline std::string lines(const Texts& rows) {
    std::string out;
    for (const std::string& r : rows) out += r + "\r\n";
    return out;
}

struct Mem : ::testing::Test {
    vextest::LogCapture log;
    std::shared_ptr<vextest::FakeClock> clock = std::make_shared<vextest::FakeClock>(ms("15.06.2023 08:00:00"));
    std::unique_ptr<MemV7> mem;
    std::vector<std::unique_ptr<Telegram>> telegrams;

    Mem() {
        TALVERON::setDefaultClock(clock);
        mem = std::make_unique<MemV7>();
        mem->vReset();
    }
    ~Mem() override {
        mem.reset();
        TALVERON::setDefaultClock(nullptr);
        MemV7::vSetWaitTimeout(10000);
    }

    Telegram* fresh() {
        telegrams.push_back(std::make_unique<Telegram>(JsonForm::strDataInstrSetValRaw));
        return telegrams.back().get();
    }
    // One reply through the intake, waited for.
    unsigned give(const std::string& G, const std::string& reply, std::uint8_t mode, Telegram* tg,
                  std::uint16_t idx = 0) {
        unsigned result = mem->uDecodeMem(G, reply, tg, mode, idx);
        mem->vWaitDecode();
        return result;
    }
    // A new read-out: the device's state is dropped and its header decoded.
    void header(const std::string& G, const Texts& columns) {
        mem->vStop(G);
        ASSERT_EQ(give(G, headerText(columns), MemV7Service::DECMODE_HEADER, fresh()), MemV7Service::MEM_FULLBLOCK);
    }
    // Points named "Mnn.1 text" for n = 1, 2, ...
    static Texts points(unsigned n) {
        Texts out;
        for (unsigned i = 1; i <= n; ++i) out.push_back("\"M" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".1 P\"");
        return out;
    }
    // A "Norm" block: the rows with their CR LF and the two characters the intake drops.
    Telegram* block(const std::string& G, const Texts& rows, unsigned expected = MemV7Service::MEM_PARTBLOCK) {
        Telegram* tg = fresh();
        const std::string text = lines(rows) + "##";
        if (text.size() > 513) expected = MemV7Service::MEM_FULLBLOCK;
        EXPECT_EQ(give(G, text, MemV7Service::DECMODE_NORM, tg), expected);
        return tg;
    }
    static const Json::Value& entry(const Telegram* tg, unsigned idx = 0) {
        return tg->getRootValue()["INST"]["SET"]["MEM"][idx];
    }
};

}  // namespace memtest
