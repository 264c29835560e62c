#pragma once
// Command runner for tests: records every argument vector and answers with
// scripted results (in order; the last one repeats; exit 0 when none given).

#include "CommandRunner.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vextest {

class RecordingCommandRunner : public TALVERON::CommandRunner {
public:
    TALVERON::CommandResult run(const std::vector<std::string>& argv) override {
        std::lock_guard<std::mutex> lock(mtx);
        seen.push_back(argv);
        if (results.empty()) return TALVERON::CommandResult{0, ""};
        TALVERON::CommandResult r = results.front();
        if (results.size() > 1) results.pop_front();
        return r;
    }

    void script(TALVERON::CommandResult r) {
        std::lock_guard<std::mutex> lock(mtx);
        results.push_back(std::move(r));
    }

    std::vector<std::vector<std::string>> calls() {
        std::lock_guard<std::mutex> lock(mtx);
        return seen;
    }

private:
    std::mutex mtx;
    std::deque<TALVERON::CommandResult> results;
    std::vector<std::vector<std::string>> seen;
};

}  // namespace vextest
