#include "BusHarness.h"

#include "DefaultMaster.h"
#include "EepromSerial.h"
#include "com.h"

#include <thread>

namespace vextest {

BusBench::BusBench() {
    clock.setSleepHook([this] {
        board.console.sync();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    writeFile(eeprom, "SN000042");
    ZELMARK::Fieldlink::EepromSerial::vSetPath(eeprom);
    Com_SetTimeout(kTimeoutMs);
    Json::Value root = defaultMaster();
    root["INI"]["CONFIG"]["CONNECTION"] = emulator.jUartSettings()["INI"]["CONFIG"]["CONNECTION"];
    root["INI"]["CONFIG"]["NETWORK"]["NETWORK_FOLDER"] = dir.path() + "/";  // no file: the box's own stays unread
    document.setValue(root);
}

BusBench::~BusBench() {
    clock.setSleepHook(nullptr);
    Com_SetTimeout(COM_TIMEOUT_MS);
    ZELMARK::Fieldlink::EepromSerial::vSetPath("");
}

std::shared_ptr<InstrumentModel> BusBench::model(const std::string& address, const std::string& version) {
    auto& m = models[address];
    if (!m) {
        m = std::make_shared<InstrumentModel>(version);
        emulator.attach(address, m);
    }
    return m;
}

BusHarness::BusHarness() {
    link = std::make_unique<ConnectionProbe>();
    sink = std::make_unique<TelegramSink>(link->sigTelegram);
}

BusHarness::~BusHarness() {
    link.reset();
    sink.reset();
}

void BusHarness::start() {
    link->setMasterJSON(&document);
    link->open();
}

bool BusHarness::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void BusHarness::setJobs(std::uint32_t bits) {
    constexpr auto word = &ComTaskProbe::u32Jobs;
    (link->bus().*word).fetch_or(bits);
}

std::uint32_t BusHarness::jobs() {
    constexpr auto word = &ComTaskProbe::u32Jobs;
    return (link->bus().*word).load();
}

bool BusHarness::waitReady(std::chrono::milliseconds limit) {
    return waitFor([this] { return sink->lastSet("$.SERV.STAT.RDY.VAL") == Json::Value(true); }, limit);
}

}  // namespace vextest
