#include "InstrumentSensorMenu.h"

#include <cstdio>
#include <cstdlib>

namespace vextest {

InstrumentSensorMenu::InstrumentSensorMenu() : ptState(std::make_shared<State>()) {}

std::string InstrumentSensorMenu::line(int number, const std::string& text) {
    char head[16];
    std::snprintf(head, sizeof head, "i%02d ", number);
    return head + text;
}

void InstrumentSensorMenu::install(InstrumentModel& model) const {
    const std::shared_ptr<State> state = ptState;
    model.on("E([0-9]{3})0P6([13])", [state](InstrumentModel&, const boost::smatch& m) {
        const bool configuration = m[2].str() == "1";
        std::lock_guard<std::mutex> lock(state->mtx);
        state->reads.push_back((configuration ? "P61 " : "P63 ") + m[1].str());
        const auto menu = state->menus.find(std::atoi(m[1].str().c_str()));
        if (menu == state->menus.end()) return WireReply::accepted();
        if (configuration) return WireReply::data(menu->second.configuration);
        if (menu->second.parameters.empty()) return WireReply::accepted();
        return WireReply::data({menu->second.parameters});
    });
}

void InstrumentSensorMenu::setConfiguration(int connector, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    ptState->menus[connector].configuration = std::move(lines);
}

void InstrumentSensorMenu::setParameters(int connector, const std::string& line) {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    ptState->menus[connector].parameters = line;
}

std::vector<std::string> InstrumentSensorMenu::reads() const {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    return ptState->reads;
}

}  // namespace vextest
