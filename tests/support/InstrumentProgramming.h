#pragma once
// The programming side of an emulated instrument. install() adds one rule
// per programming template of the instruction table to a model (device,
// connector, channel, output-module and port settings, and the menu
// acknowledgement "E<ccc>0t5"): each accepts without data, or refuses with a
// line "E1" when its template is set to refuse, and records what it got,
// so tests can read what the instrument now holds.
//
// An instruction that fits several templates counts for the highest
// number ("i12f9k-5" is 145, not 144). State is shared by the installed
// rules; thread-safe, like the model.

#include "InstrumentModel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vextest {

class InstrumentProgramming {
public:
    struct Received {
        unsigned number;                  // template number
        std::string instruction;
        std::vector<std::string> fields;  // the placeholders' texts, in order
        bool refused;
    };

    InstrumentProgramming();

    void install(InstrumentModel& model) const;

    // Refuse (or accept again) every instruction of a template.
    void refuse(unsigned number, bool refused = true);
    void acceptAll();

    // Programming instructions received since the last clear, oldest first.
    std::vector<Received> received() const;
    void clear();
    // The newest accepted instruction of a template, if any.
    std::optional<Received> programmed(unsigned number) const;

    // Template numbers the rules answer.
    static std::vector<unsigned> templates();

private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace vextest
