#pragma once
// An instrument object without a protocol object: each bus job answers with
// a result telegram whose id is the word the test scripted for that job (0
// when none), and every call is recorded. An inactive instrument refuses
// jobs as the real object does. install() puts instruments into a task's
// list at the given slots.

#include "ComTask.h"
#include "ErrorInfoException.h"
#include "JsonForm.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vextest {

class ScriptedG : public ZELMARK::Fieldlink::VexoraG {
public:
    using TASKS = ZELMARK::Fieldlink::TASKS;
    struct Call {
        TASKS job;
        unsigned char m_;
        unsigned char m;
        unsigned short value;
    };

    bool bCheckActive() override { return active; }
    bool bCheckAkkuFlag() override { return akku; }
    // Deactivates at the first missed answer the hand-off reports.
    bool bIncNoAnswer() override {
        active = false;
        return false;
    }
    TALVERON::Telegram* ptgSetTask(unsigned char m_, unsigned char m, TASKS job, unsigned short value) override {
        if (!active) throw TALVERON::ErrorInfoException("ScriptedG::ptgSetTask: inactive");
        calls.push_back({job, m_, m, value});
        std::uint32_t word = 0;
        auto& queue = words[job];
        if (!queue.empty()) {
            word = queue.front();
            if (queue.size() > 1) queue.pop_front();
        }
        auto* t = new TALVERON::Telegram(ZELMARK::Fieldlink::JsonForm::strDataInstrSetValRaw);
        t->setID(static_cast<int>(word));
        if (onTask) onTask(job, *t);
        return t;
    }
    // Scripts the words of a job; the last one repeats.
    void script(TASKS job, std::deque<std::uint32_t> sequence) { words[job] = std::move(sequence); }
    // Calls of one job.
    std::vector<Call> of(TASKS job) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.job == job) out.push_back(c);
        return out;
    }

    bool active = true;
    bool akku = false;
    std::vector<Call> calls;
    std::map<TASKS, std::deque<std::uint32_t>> words;
    std::function<void(TASKS, TALVERON::Telegram&)> onTask;  // shapes the telegram further
};

// Scripted instruments in the task's list at `slots`; the number of
// instruments becomes the number of slots.
template <typename Task>
std::vector<ScriptedG*> installScripted(Task& task, const std::vector<std::uint16_t>& slots) {
    std::vector<ScriptedG*> out;
    for (std::uint16_t s : slots) {
        task.gList.vNew(s);
        auto g = std::make_unique<ScriptedG>();
        out.push_back(g.get());
        task.gList[s] = std::move(g);
    }
    task.gList.u16Count = static_cast<std::uint16_t>(slots.size());
    task.dmMem.vSetMemTimeCount(task.gList.u16Count);
    return out;
}

}  // namespace vextest
