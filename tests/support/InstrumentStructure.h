#pragma once
// The structure of an emulated instrument: its connectors (version "AVER",
// type, range list), their channels, the output modules and their ports.
// install() adds the rules that answer the structure queries to a model:
// "f1t7" (connector list), "f4P15" (connector identities), "P15" (channel
// list), "E<ccc>0P64" (range list of a connector), "i<mm>f5t0" (module
// version) and "f3P19" (module and port list). The structure is copied when
// installed; change it and install again to change the answers.

#include "InstrumentModel.h"

#include <string>
#include <vector>

namespace vextest {

struct EmulatedRange {
    std::string name, unit, max, min;  // limits as the instrument writes them ("20,000")
};

struct EmulatedChannel {
    int number = 0;
    std::string fields;  // after the ";": key "\" value ";" ...
};

struct EmulatedConnector {
    int number = 0;
    std::string aver = "D7";  // "D..." digital, anything else analog
    std::string type, version, serial, factor, interval, flag;
    std::vector<EmulatedRange> ranges;
    std::vector<EmulatedChannel> channels;
};

struct EmulatedPort {
    int number = 0;
    std::string description;  // "N-O-8 1 C", "D01;M;05.2;+10.00V;0", ...
};

struct EmulatedModule {
    int number = 0;
    std::string type;      // "REL4"
    std::string watchdog;  // "", "W" or "W!"
    std::string version;   // answer to "i<mm>f5t0"
    std::vector<EmulatedPort> ports;
};

class InstrumentStructure {
public:
    std::vector<EmulatedConnector> connectors;
    std::vector<EmulatedModule> modules;

    void install(InstrumentModel& model) const;

    // The reply lines, as installed.
    std::vector<std::string> connectorList() const;
    std::vector<std::string> connectorIdentities() const;  // headline first
    std::vector<std::string> channelList() const;          // headline first
    std::vector<std::string> rangeList(int connector) const;
    std::vector<std::string> moduleList() const;
    std::string moduleVersion(int module) const;  // "" for a module it does not have
};

}  // namespace vextest
