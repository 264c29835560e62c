#include "InstrumentProgramming.h"

#include "VexoraV7Tables.h"

#include <cctype>
#include <mutex>
#include <set>

namespace vextest {

struct InstrumentProgramming::State {
    mutable std::mutex mtx;
    std::set<unsigned> refusing;
    std::vector<Received> seen;
};

namespace {

using Tables = ZELMARK::Fieldlink::VexoraV7Tables;

// A template as a regular expression over a whole instruction; each
// placeholder becomes one group.
std::string pattern(const std::string& tmpl) {
    std::string out;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        if (c == '%') {
            std::size_t j = i + 1;
            std::string width;
            while (j < tmpl.size() && std::isdigit(static_cast<unsigned char>(tmpl[j]))) width += tmpl[j++];
            const char type = j < tmpl.size() ? tmpl[j] : 's';
            if (type == 's') {
                out += "(.*)";
            } else if (width.empty()) {
                out += "([0-9]+)";
            } else {
                out += "([0-9]{" + std::to_string(std::stoi(width)) + "})";  // "%03d" and "%1d"
            }
            i = j;
        } else if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

InstrumentProgramming::InstrumentProgramming() : state(std::make_shared<State>()) {}

std::vector<unsigned> InstrumentProgramming::templates() {
    std::vector<unsigned> numbers{Tables::INST_SENSORACCEPT};
    for (unsigned n = Tables::INST_SETZYK; n <= Tables::INST_SETAZV; ++n) numbers.push_back(n);
    for (unsigned n = Tables::INST_SETPARS; n <= Tables::INST_SETKWSW; ++n) numbers.push_back(n);
    for (unsigned n = Tables::INST_CLRCMPTK; n < Tables::INST_NONE; ++n) numbers.push_back(n);
    return numbers;
}

// Rules are asked newest first: installed in rising order, the highest
// matching number answers.
void InstrumentProgramming::install(InstrumentModel& model) const {
    for (const unsigned number : templates()) {
        const std::shared_ptr<State> shared = state;
        model.on(pattern(Tables::strInstrTab[number]), [shared, number](InstrumentModel&, const boost::smatch& m) {
            std::lock_guard<std::mutex> lock(shared->mtx);
            Received r{number, m[0].str(), {}, shared->refusing.count(number) != 0};
            for (std::size_t g = 1; g < m.size(); ++g) r.fields.push_back(m[g].str());
            shared->seen.push_back(r);
            return r.refused ? WireReply::data({"E1"}) : WireReply::accepted();
        });
    }
}

void InstrumentProgramming::refuse(unsigned number, bool refused) {
    std::lock_guard<std::mutex> lock(state->mtx);
    if (refused) {
        state->refusing.insert(number);
    } else {
        state->refusing.erase(number);
    }
}

void InstrumentProgramming::acceptAll() {
    std::lock_guard<std::mutex> lock(state->mtx);
    state->refusing.clear();
}

std::vector<InstrumentProgramming::Received> InstrumentProgramming::received() const {
    std::lock_guard<std::mutex> lock(state->mtx);
    return state->seen;
}

void InstrumentProgramming::clear() {
    std::lock_guard<std::mutex> lock(state->mtx);
    state->seen.clear();
}

std::optional<InstrumentProgramming::Received> InstrumentProgramming::programmed(unsigned number) const {
    std::lock_guard<std::mutex> lock(state->mtx);
    for (auto it = state->seen.rbegin(); it != state->seen.rend(); ++it) {
        if (it->number == number && !it->refused) return *it;
    }
    return std::nullopt;
}

}  // namespace vextest
