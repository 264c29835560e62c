#include "BoxInstruments.h"

#include "InstrumentStructure.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace vextest {

namespace {

constexpr unsigned kRecordedLines = 200;
constexpr unsigned kChannels = 2;

std::string address(unsigned n) {
    char text[3];
    std::snprintf(text, sizeof text, "%02u", n % 100);
    return text;
}

InstrumentStructure loggerStructure() {
    InstrumentStructure s;
    EmulatedConnector connector;
    connector.number = 0;
    connector.aver = "D7";
    connector.type = "PT100";
    connector.version = "1.10";
    connector.serial = "4711";
    connector.factor = "1,0";
    connector.interval = "12";
    connector.flag = "1";
    connector.ranges = {{"-200-850", "C", "850,0", "-200,0"}, {"0-100", "%", "100,0", "0,0"}};
    connector.channels = {{0, "B\\-200-850$\xF8" "C;K\\5;1K\\1"}, {1, "B\\0-100;K\\4;1K\\1"}};
    s.connectors = {connector};
    return s;
}

}  // namespace

BoxInstruments::BoxInstruments(InstrumentEmulator& emulator, unsigned loggers) {
    if (loggers < 1 || loggers > kMaxLoggers) throw std::invalid_argument("loggers must be 1.." + std::to_string(kMaxLoggers));
    memories.reserve(loggers);
    for (unsigned i = 0; i < loggers; ++i) emulator.attach(address(i), makeLogger(i));
    auto rta = std::make_shared<InstrumentModel>("RTA 7.12");
    auto battery = std::make_shared<InstrumentModel>("DORQA 7.12");
    // Instruments without a data memory answer its read-out with no data.
    InstrumentMemory().install(*rta);
    InstrumentMemory().install(*battery);
    models.push_back(rta);
    models.push_back(battery);
    emulator.attach("80", rta);
    emulator.attach("90", battery);
}

std::shared_ptr<InstrumentModel> BoxInstruments::makeLogger(unsigned index) {
    auto model = std::make_shared<InstrumentModel>("V7.04");
    loggerStructure().install(*model);
    model->setDeviceSettings("f2P19", {"SN " + std::to_string(1000 + index)});
    model->setDeviceSettings("P50", {"KG k"});
    model->setDeviceSettings("f4P19", {"HY 10"});
    model->setDeviceSettings("f5P19", {"C4 1.000"});
    model->setStatusLines("H0", "S1");
    // The name ("f4$<name>") and the measuring cycle ("Z<hh:mm:ss>") set are
    // what the next settings read ("f1P19") reports; each is noted on
    // standard error.
    const std::string at = address(index);
    auto settings = std::make_shared<std::map<std::string, std::string>>();
    (*settings)["GB"] = "GB Logger " + at;
    (*settings)["Z1"] = "Z1 00:10:00 U  s";
    const auto publish = [settings](InstrumentModel& m) {
        m.mapDeviceSettings["f1P19"] = {settings->at("GB"), settings->at("Z1")};
    };
    publish(*model);
    const auto rule = [at, settings, publish](const char* key, const char* what, std::string line) {
        return [=](InstrumentModel& m, const boost::smatch& match) {
            std::string text = line;
            text.replace(text.find('@'), 1, match[1].str());
            (*settings)[key] = text;
            publish(m);
            std::fprintf(stderr, "box_emulator: %s %s set to \"%s\"\n", at.c_str(), what, match[1].str().c_str());
            return WireReply::accepted();
        };
    };
    model->on("f4\\$(.*)", rule("GB", "device name", "GB @"));
    model->on("Z(.*)", rule("Z1", "measuring cycle", "Z1 @ U  s"));
    const auto since = this->since;
    model->on("f1P18", [index, since](InstrumentModel& m, const boost::smatch&) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        std::vector<std::string> lines{m.strHeadline};
        for (unsigned c = 0; c < kChannels; ++c) lines.push_back(measuredLine(index, c, seconds));
        return WireReply::data(lines);
    });
    std::vector<std::string> recorded;
    for (unsigned n = 0; n < kRecordedLines; ++n) recorded.push_back(memoryLine(n));
    memories.emplace_back(InstrumentMemory::header({"M00.0 Temperature", "M00.1 Humidity"}), recorded);
    memories.back().installRecording(*model, std::chrono::seconds(1),
                                     [](unsigned n) { return memoryLine(kRecordedLines + n); });
    models.push_back(model);
    return model;
}

std::string BoxInstruments::measuredLine(unsigned logger, unsigned channel, double seconds) {
    // Temperature around 21 degrees, humidity around 45 %, each moving by the second.
    const double base = channel == 0 ? 21.0 + 0.5 * logger : 45.0;
    const double value = base + 2.0 * std::sin(seconds / 10.0 + channel) + 0.01 * (static_cast<long>(seconds) % 10);
    char text[48];
    std::snprintf(text, sizeof text, "0.%u;%.2f", channel, value);
    std::string line = text;
    const std::size_t point = line.rfind('.');
    line[point] = ',';
    return line;
}

std::string BoxInstruments::memoryLine(unsigned n) {
    char text[48];
    std::snprintf(text, sizeof text, "%s;%02u:%02u:%02u;%u,5;%u,0", n == 0 ? "24.12.16" : "", 10 + n / 3600, n / 60 % 60,
                  n % 60, 20 + n % 5, 40 + n % 7);
    return text;
}

}  // namespace vextest
