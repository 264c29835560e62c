#include "InstrumentStructure.h"

#include <cstdlib>
#include <memory>

namespace vextest {

std::vector<std::string> InstrumentStructure::connectorList() const {
    std::vector<std::string> lines;
    for (const auto& c : connectors) {
        lines.push_back(std::to_string(c.number) + ";T\\" + c.aver + ";A\\" + std::to_string(c.number) + ";D\\0");
    }
    return lines;
}

std::vector<std::string> InstrumentStructure::connectorIdentities() const {
    std::vector<std::string> lines{"Connectors"};
    for (const auto& c : connectors) {
        const std::string type = c.version.empty() ? c.type : c.type + " " + c.version;
        lines.push_back(std::to_string(c.number) + ";" + type + ";" + c.serial + ";" + c.factor + ";" + c.interval + ";" +
                        c.flag);
    }
    return lines;
}

std::vector<std::string> InstrumentStructure::channelList() const {
    std::vector<std::string> lines{"Channels"};
    for (const auto& c : connectors) {
        for (const auto& m : c.channels) {
            lines.push_back("M\\" + std::to_string(c.number) + "." + std::to_string(m.number) + ";" + m.fields);
        }
    }
    return lines;
}

std::vector<std::string> InstrumentStructure::rangeList(int connector) const {
    std::vector<std::string> lines;
    for (const auto& c : connectors) {
        if (c.number != connector) continue;
        for (const auto& r : c.ranges) {
            lines.push_back("B\\" + r.name + "$" + r.unit + ";1H\\" + r.max + ";1L\\" + r.min);
        }
    }
    return lines;
}

std::vector<std::string> InstrumentStructure::moduleList() const {
    std::vector<std::string> lines;
    for (const auto& a : modules) {
        lines.push_back("B" + std::to_string(a.number) + " " + a.type + (a.watchdog.empty() ? "" : " " + a.watchdog));
        for (const auto& p : a.ports) lines.push_back("P" + std::to_string(p.number) + " " + p.description);
    }
    return lines;
}

std::string InstrumentStructure::moduleVersion(int module) const {
    for (const auto& a : modules) {
        if (a.number == module) return a.version;
    }
    return std::string();
}

void InstrumentStructure::install(InstrumentModel& model) const {
    const auto self = std::make_shared<const InstrumentStructure>(*this);
    const auto lines = [](std::vector<std::string> data) { return WireReply::data(std::move(data)); };
    model.on("f1t7", [self, lines](InstrumentModel&, const boost::smatch&) { return lines(self->connectorList()); });
    model.on("f4P15", [self, lines](InstrumentModel&, const boost::smatch&) { return lines(self->connectorIdentities()); });
    model.on("P15", [self, lines](InstrumentModel&, const boost::smatch&) { return lines(self->channelList()); });
    model.on("E([0-9]{3})0P64", [self, lines](InstrumentModel&, const boost::smatch& m) {
        return lines(self->rangeList(std::atoi(m[1].str().c_str())));
    });
    model.on("i([0-9]{2})f5t0", [self, lines](InstrumentModel&, const boost::smatch& m) {
        const std::string version = self->moduleVersion(std::atoi(m[1].str().c_str()));
        return version.empty() ? WireReply::accepted() : lines({version});
    });
    model.on("f3P19", [self, lines](InstrumentModel&, const boost::smatch&) { return lines(self->moduleList()); });
}

}  // namespace vextest
