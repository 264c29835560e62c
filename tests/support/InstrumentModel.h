#pragma once
// A model of one instrument behind a bus address, for the emulator and the
// fake port. It answers the version query "t0", keeps what the setting
// instructions set (measuring cycle, clock, "f<n>k" settings) and accepts
// every other instruction without data. Tests and later models add rules:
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
#include <regex>
#include <string>
#include <vector>

namespace vextest {

class InstrumentModel : public InstrumentResponder {
public:
    // Called with the model's lock held; `match` holds the pattern's groups.
    using Rule = std::function<WireReply(InstrumentModel& model, const std::smatch& match)>;

    explicit InstrumentModel(std::string version = "V7.04");

    void on(const std::string& pattern, Rule rule);
    // Shorthands: answer with these data lines; refuse; stay silent.
    void answer(const std::string& pattern, std::vector<std::string> lines);
    void refuse(const std::string& pattern);
    void silence(const std::string& pattern);
    // Header tail after "F0" of every reply ("k5": flags 5).
    void setHeaderTail(const std::string& tail);

    // State, as the instructions left it.
    bool running();
    std::string clock();                         // last "f3T"/"f4T" text
    std::map<std::string, std::string> settings();  // "f5k" -> "-5", ...
    std::vector<std::string> instructions();     // every instruction received

    WireReply respond(const WireRequest& request) override;

    // For rules (the lock is held when they run).
    bool bRunning = false;
    std::string strClock;
    std::map<std::string, std::string> mapSettings;

private:
    struct Entry {
        std::regex pattern;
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
