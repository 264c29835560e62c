#pragma once
// Abstract protocol object of one instrument: what the instrument object
// reaches of it besides the jobs, the interrupt flag and the queue of
// protocol error codes. Also the job words the bus task hands over.

#include "Telegram.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

// Bus jobs; one value per call.
enum TASKS : std::uint32_t {
    TASK_STOP = 0x1,
    TASK_START = 0x2,
    TASK_STATUS = 0x4,
    TASK_MEAS = 0x8,
    TASK_MEMSTART = 0x10,
    TASK_MEMREAD = 0x20,
    TASK_MEMSTOP = 0x40,
    TASK_MEMOLDEST = 0x80,
    TASK_MEMLIMIT = 0x100,
    TASK_MEMBREAK = 0x200,
    TASK_QUASCAN = 0x400,
    TASK_SYNCTIME = 0x2000,
    TASK_SETTIME = 0x4000,
    TASK_INIT = 0x8000,
    TASK_PROGG = 0x10000,
    TASK_PROGM_ = 0x20000,
    TASK_PROGM_I = 0x40000,
    TASK_PROGM = 0x80000,
    TASK_PROGA_ = 0x100000,
    TASK_PROGA = 0x200000,
    TASK_SENSORMENU = 0x400000,
};

// Programming requests.
enum PROGTASKS : std::uint32_t {
    PROGTASK_SELECT = 0x400,   // record the node as the client's selection
    PROGTASK_VALUE = 0x800,    // program the value named by the path
    PROGTASK_AUTOON = 0x1000,  // clear bit 31 of the node's automatic-input word
};

class Vexora {
public:
    Vexora() = default;
    Vexora(const Vexora&) = delete;
    Vexora& operator=(const Vexora&) = delete;
    virtual ~Vexora();

    // One bus job; the caller owns the result telegram.
    virtual TALVERON::Telegram* ptgSetTask(std::string& G, unsigned short gidx, unsigned char m_, unsigned char m,
                                           TASKS job, unsigned short limit) = 0;
    // One programming request; the caller owns the answer telegram.
    virtual TALVERON::Telegram* ptgSetTask(std::string& G, TALVERON::Telegram* request, PROGTASKS task) = 0;
    // The instrument's device index, which a programming request's path must
    // name; every bus job passes it as well.
    virtual void vSetGidx(unsigned short gidx) = 0;
    // May be called from any thread.
    virtual void vInterrupt();
    virtual void vClearInterrupt();

    bool bInterrupted() const { return bInterruptFlag.load(); }

    // Error queue, oldest first (bus thread only).
    void vPushVexError(std::uint32_t code);
    // The oldest code, 0 when none; emptying the queue clears the pending flag.
    std::uint32_t u32PopVexError();
    bool bVexErrorPending() const { return bErrorPending; }

private:
    std::atomic<bool> bInterruptFlag{false};
    bool bErrorPending = false;
    std::deque<std::uint32_t> dqErrors;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
