#include "InstrumentModel.h"

#include <utility>

namespace vextest {

namespace {
const char* const kRefusal = "E1";
}

InstrumentModel::InstrumentModel(std::string version) { vAddDefaults(version); }

void InstrumentModel::vAddDefaults(const std::string& version) {
    on(".*", [](InstrumentModel&, const boost::smatch&) { return WireReply::accepted(); });
    on("t0", [version](InstrumentModel&, const boost::smatch&) { return WireReply::data({version}); });
    on("X", [](InstrumentModel& m, const boost::smatch&) {
        m.bRunning = false;
        return WireReply::accepted();
    });
    on("S2", [](InstrumentModel& m, const boost::smatch&) {
        m.bRunning = true;
        return WireReply::accepted();
    });
    on("f[34]T(.*)", [](InstrumentModel& m, const boost::smatch& match) {
        m.strClock = match[1].str();
        return WireReply::accepted();
    });
    on("(f[0-9]k)(.*)", [](InstrumentModel& m, const boost::smatch& match) {
        m.mapSettings[match[1].str()] = match[2].str();
        return WireReply::accepted();
    });
    on("(f[345]g)(.*)", [](InstrumentModel& m, const boost::smatch& match) {
        m.mapCompensation[match[1].str()] = match[2].str();
        return WireReply::accepted();
    });
    on("f9P19", [](InstrumentModel& m, const boost::smatch&) {
        return WireReply::data({m.bRunning ? m.strRunning : m.strStopped});
    });
    on("f1P18", [](InstrumentModel& m, const boost::smatch&) {
        std::vector<std::string> lines{m.strHeadline};
        lines.insert(lines.end(), m.vecMeasured.begin(), m.vecMeasured.end());
        return WireReply::data(lines);
    });
    on("f[1245]P19|P50", [](InstrumentModel& m, const boost::smatch& match) {
        return WireReply::data(m.mapDeviceSettings[match[0].str()]);
    });
}

void InstrumentModel::on(const std::string& pattern, Rule rule) {
    std::lock_guard<std::mutex> lock(mtx);
    rules.push_back({boost::regex(pattern), std::move(rule)});
}

void InstrumentModel::answer(const std::string& pattern, std::vector<std::string> lines) {
    on(pattern, [lines](InstrumentModel&, const boost::smatch&) { return WireReply::data(lines); });
}

void InstrumentModel::refuse(const std::string& pattern) {
    on(pattern, [](InstrumentModel&, const boost::smatch&) { return WireReply::data({kRefusal}); });
}

void InstrumentModel::silence(const std::string& pattern) {
    on(pattern, [](InstrumentModel&, const boost::smatch&) { return WireReply::withFault(WireReply::Fault::Silence); });
}

void InstrumentModel::setHeaderTail(const std::string& tail) {
    std::lock_guard<std::mutex> lock(mtx);
    strHeaderTail = tail;
}

void InstrumentModel::setStatusLines(const std::string& stopped, const std::string& running) {
    std::lock_guard<std::mutex> lock(mtx);
    strStopped = stopped;
    strRunning = running;
}

void InstrumentModel::setMeasuredValues(std::vector<std::string> lines, const std::string& headline) {
    std::lock_guard<std::mutex> lock(mtx);
    vecMeasured = std::move(lines);
    strHeadline = headline;
}

void InstrumentModel::setDeviceSettings(const std::string& instruction, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mtx);
    mapDeviceSettings[instruction] = std::move(lines);
}

bool InstrumentModel::running() {
    std::lock_guard<std::mutex> lock(mtx);
    return bRunning;
}

std::string InstrumentModel::clock() {
    std::lock_guard<std::mutex> lock(mtx);
    return strClock;
}

std::map<std::string, std::string> InstrumentModel::settings() {
    std::lock_guard<std::mutex> lock(mtx);
    return mapSettings;
}

std::map<std::string, std::string> InstrumentModel::compensation() {
    std::lock_guard<std::mutex> lock(mtx);
    return mapCompensation;
}

std::vector<std::string> InstrumentModel::instructions() {
    std::lock_guard<std::mutex> lock(mtx);
    return seen;
}

WireReply InstrumentModel::respond(const WireRequest& request) {
    std::lock_guard<std::mutex> lock(mtx);
    seen.push_back(request.instruction);
    return reply(request.instruction);
}

WireReply InstrumentModel::reply(const std::string& instruction) {
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        boost::smatch match;
        if (!boost::regex_match(instruction, match, it->pattern)) continue;
        WireReply answer = it->rule(*this, match);
        if (answer.headerTail.empty()) answer.headerTail = strHeaderTail;
        return answer;
    }
    return WireReply::accepted();
}

}  // namespace vextest
