#include "InstrumentMemory.h"

#include <cstdio>
#include <cstdlib>

namespace vextest {

namespace {

std::string blockTail(int number) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "k0B%06d", number);
    return tail;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

InstrumentMemory::InstrumentMemory(std::vector<std::string> header, std::vector<std::string> lines,
                                   std::size_t blockSize)
    : ptState(std::make_shared<State>()) {
    ptState->header = std::move(header);
    ptState->data = joined(lines);
    ptState->recorded = lines;
    ptState->blockSize = blockSize == 0 ? 1 : blockSize;
}

std::vector<std::string> InstrumentMemory::header(const std::vector<std::string>& points) {
    std::string columns = "\"Date\";\"Time\"";
    for (const std::string& point : points) columns += ";\"" + point + "\"";
    return {"VEXORA memory", "Device", "Recording", "Cycle", "Start", columns};
}

void InstrumentMemory::install(InstrumentModel& model) const {
    const std::shared_ptr<State> state = ptState;
    model.on("y(\\+?)([0-9]{6})P04", [state](InstrumentModel&, const boost::smatch& m) {
        return state->answer(m[1].str().empty(), std::strtoul(m[2].str().c_str(), nullptr, 10));
    });
    model.on("C04", [state](InstrumentModel&, const boost::smatch&) {
        state->end();
        return WireReply::accepted();
    });
}

void InstrumentMemory::installRecording(InstrumentModel& model, std::chrono::milliseconds cycle,
                                        std::function<std::string(unsigned)> line) const {
    const std::shared_ptr<State> state = ptState;
    {
        std::lock_guard<std::mutex> lock(state->mtx);
        state->cycle = cycle.count() > 0 ? cycle : std::chrono::milliseconds(1);
        state->line = std::move(line);
    }
    install(model);
    model.on("y(\\+?)([0-9]{6})P04", [state](InstrumentModel& m, const boost::smatch& match) {
        state->tick(m.bRunning);
        return state->answer(match[1].str().empty(), std::strtoul(match[2].str().c_str(), nullptr, 10));
    });
    model.on("S2", [state](InstrumentModel& m, const boost::smatch&) {
        m.bRunning = true;
        state->tick(true);
        return WireReply::accepted();
    });
    model.on("X", [state](InstrumentModel& m, const boost::smatch&) {
        state->tick(false);
        m.bRunning = false;
        return WireReply::accepted();
    });
    model.on("f9P19", [state](InstrumentModel& m, const boost::smatch&) {
        state->tick(m.bRunning);
        return WireReply::data({m.bRunning ? m.strRunning : m.strStopped});
    });
}

void InstrumentMemory::record(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    ptState->data += joined(lines);
    ptState->recorded.insert(ptState->recorded.end(), lines.begin(), lines.end());
}

std::vector<std::string> InstrumentMemory::lines() const {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    return ptState->recorded;
}

void InstrumentMemory::State::tick(bool nowRunning) {
    std::lock_guard<std::mutex> lock(mtx);
    const auto now = std::chrono::steady_clock::now();
    if (running && line) {
        const auto due = static_cast<unsigned>((now - since) / cycle);
        for (; made < due; ++made) {
            const std::string text = line(static_cast<unsigned>(recorded.size()));
            recorded.push_back(text);
            data += text + "\r\n";
        }
    }
    if (nowRunning && !running) {
        since = now;
        made = 0;
    }
    running = nowRunning;
}

std::vector<std::string> InstrumentMemory::blocks() const {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    return ptState->blocks();
}

std::string InstrumentMemory::blockReply(int number) const {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    if (number == 0) return ptState->header.empty() ? std::string() : joined(ptState->header);
    const std::vector<std::string> all = ptState->blocks();
    if (number < 0 || static_cast<std::size_t>(number) > all.size()) return std::string();
    return all[static_cast<std::size_t>(number) - 1] + "\r\n";
}

std::vector<std::string> InstrumentMemory::served() const {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    return ptState->served;
}

int InstrumentMemory::position() const {
    std::lock_guard<std::mutex> lock(ptState->mtx);
    return ptState->position;
}

std::vector<std::string> InstrumentMemory::State::blocks() const {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < data.size(); at += blockSize) out.push_back(data.substr(at, blockSize));
    return out;
}

WireReply InstrumentMemory::State::answer(bool restart, unsigned long acknowledge) {
    std::lock_guard<std::mutex> lock(mtx);
    if (restart && acknowledge == 0) {
        position = 0;
    } else if (acknowledge != 0 || position < 0) {
        ++position;
    }
    if (position == 0) {
        served.push_back(header.empty() ? "-" : "0");
        return WireReply::data(header, blockTail(0));
    }
    const std::vector<std::string> all = blocks();
    const std::size_t index = static_cast<std::size_t>(position) - 1;
    if (index >= all.size()) {
        served.push_back("-");
        return WireReply::data({}, blockTail(position));
    }
    served.push_back(std::to_string(position));
    return WireReply::data({all[index]}, blockTail(position));
}

void InstrumentMemory::State::end() {
    std::lock_guard<std::mutex> lock(mtx);
    position = -1;
    served.push_back("end");
}

}  // namespace vextest
