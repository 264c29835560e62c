#pragma once
// A model of one instrument behind a bus address, for the emulator and the
// fake port. It answers the version query "t0", keeps what the setting
// instructions set (measuring cycle, clock, "f<n>k" settings, compensation
// values "f3g", "f4g", "f5g"), answers the status query "f9P19" with a line
// that begins with "S" while stopped, the measured values "f1P18" with a
// headline and the lines set, the device-settings reads ("f1P19", "f2P19",
// "P50", "f4P19", "f5P19") with the lines set for each, and accepts every
// other instruction without data. Tests and later models add rules:
// an instruction that matches a rule's pattern (the whole instruction, as
// a regular expression) is answered by the newest such rule.
//
// A refused instruction gets a reply whose data line begins with "E" and
// changes nothing. Thread-safe: configured on the test thread, asked on the
// emulator's.

#include "InstrumentResponder.h"

#include <functional>
#include <map>
#include <mutex>
#include <boost/regex.hpp>
#include <string>
#include <vector>

namespace vextest {

class InstrumentModel : public InstrumentResponder {
public:
    // Called with the model's lock held; `match` holds the pattern's groups.
    using Rule = std::function<WireReply(InstrumentModel& model, const boost::smatch& match)>;

    explicit InstrumentModel(std::string version = "V7.04");

    void on(const std::string& pattern, Rule rule);
    // Shorthands: answer with these data lines; refuse; stay silent.
    void answer(const std::string& pattern, std::vector<std::string> lines);
    void refuse(const std::string& pattern);
    void silence(const std::string& pattern);
    // Header tail after "F0" of every reply ("k5": flags 5).
    void setHeaderTail(const std::string& tail);
    // Status lines while stopped and while running (must begin with "S").
    void setStatusLines(const std::string& stopped, const std::string& running);
    // The measured-value lines after the headline.
    void setMeasuredValues(std::vector<std::string> lines, const std::string& headline = "MEAS");
    // The lines of one device-settings read ("f1P19", ...).
    void setDeviceSettings(const std::string& instruction, std::vector<std::string> lines);

    // State, as the instructions left it.
    bool running();
    std::string clock();                         // last "f3T"/"f4T" text
    std::map<std::string, std::string> settings();  // "f5k" -> "-5", ...
    std::map<std::string, std::string> compensation();  // "f3g" -> "01013", ...
    std::vector<std::string> instructions();     // every instruction received

    WireReply respond(const WireRequest& request) override;

    // For rules (the lock is held when they run).
    bool bRunning = false;
    std::string strClock;
    std::map<std::string, std::string> mapSettings;
    std::map<std::string, std::string> mapCompensation;
    std::string strStopped = "H0";
    std::string strRunning = "S1";
    std::string strHeadline = "MEAS";
    std::vector<std::string> vecMeasured;
    std::map<std::string, std::vector<std::string>> mapDeviceSettings;

private:
    struct Entry {
        boost::regex pattern;
        Rule rule;
    };
    void vAddDefaults(const std::string& version);
    WireReply reply(const std::string& instruction);

    std::mutex mtx;
    std::vector<Entry> rules;  // newest last
    std::string strHeaderTail;
    std::vector<std::string> seen;
};

}  // namespace vextest
