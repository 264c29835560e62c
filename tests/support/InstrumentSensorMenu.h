#pragma once
// The programming menus of the digital sensors of an emulated instrument,
// one per connector. install() adds the rules that answer the menu reads to
// a model: "E<ccc>0P61" with the connector's configuration lines ("M<n>" for
// the channel the following lines belong to, "i<nn> <text>" for line nn) and
// "E<ccc>0P63" with its parameter line ("a=12.5;b=!7;..."). A connector
// without a menu answers both without a data line.
//
// The menus are shared with the installed rules; all members are
// thread-safe.

#include "InstrumentModel.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vextest {

class InstrumentSensorMenu {
public:
    InstrumentSensorMenu();

    void install(InstrumentModel& model) const;

    void setConfiguration(int connector, std::vector<std::string> lines);
    void setParameters(int connector, const std::string& line);
    // Reads answered so far: "P61 002", "P63 002", ...
    std::vector<std::string> reads() const;

    // "i<nn> <text>".
    static std::string line(int number, const std::string& text);

private:
    struct Menu {
        std::vector<std::string> configuration;
        std::string parameters;
    };
    struct State {
        mutable std::mutex mtx;
        std::map<int, Menu> menus;
        std::vector<std::string> reads;
    };
    std::shared_ptr<State> ptState;
};

}  // namespace vextest
