#pragma once
// The measurement memory of an emulated instrument, read out block by block.
// The memory is a text: header lines (the line with index 5 names the
// columns), then data lines, each ending with CR LF. The data text is cut
// into blocks of `blockSize` characters; the last block may be shorter
// (partial) and grows while the instrument goes on recording.
//
// install() adds the rules of the read-out to a model:
// - "y<nnnnnn>P04": n 0 starts again with the header (block number 0),
//   anything else asks for the next block;
// - "y+<nnnnnn>P04": n 0 asks for the same block again, anything else for the
//   next one;
// - "C04": ends the read-out.
// A block is answered with the flags "k0" and "B" and its number (header 0,
// data blocks 1, 2, ...), then its text as one line (so the reply adds a CR
// LF after it). A block past the end of the memory, and the header of a
// memory without one, is answered with no data line.
//
// The memory is shared with the installed rules; all members are
// thread-safe.

#include "InstrumentModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vextest {

class InstrumentMemory {
public:
    explicit InstrumentMemory(std::vector<std::string> header = {}, std::vector<std::string> lines = {},
                              std::size_t blockSize = 512);

    void install(InstrumentModel& model) const;
    // As install(), and while the model runs (from "S2" to "X") the memory
    // records line(n) every `cycle`, n = 0, 1, ...: the lines due are added
    // whenever the model is asked for its status or a block, or stops.
    void installRecording(InstrumentModel& model, std::chrono::milliseconds cycle,
                          std::function<std::string(unsigned)> line) const;
    // Data lines recorded so far, in order (given and self-recorded).
    std::vector<std::string> lines() const;

    // The instrument records more lines.
    void record(const std::vector<std::string>& lines);
    // The data text cut into blocks, as they would be sent now.
    std::vector<std::string> blocks() const;
    // The reply text after the reply's header line for a block number (0 the
    // header), as the box's decoder receives it; "" for none.
    std::string blockReply(int number) const;
    // What was sent, in order: block numbers ("0" the header, "3" block 3,
    // "-" nothing left) and "end" for each "C04".
    std::vector<std::string> served() const;
    // Number of the block sent last; -1 when no read-out runs.
    int position() const;

    // The standard six header lines, with the given measuring points in the
    // column line (for example "M00.0 Temperature").
    static std::vector<std::string> header(const std::vector<std::string>& points);

private:
    struct State {
        mutable std::mutex mtx;
        std::vector<std::string> header;
        std::string data;
        std::size_t blockSize;
        int position = -1;
        std::vector<std::string> served;

        std::vector<std::string> recorded;
        std::chrono::milliseconds cycle{0};
        std::function<std::string(unsigned)> line;
        bool running = false;
        std::chrono::steady_clock::time_point since;
        unsigned made = 0;

        std::vector<std::string> blocks() const;  // lock held
        void tick(bool nowRunning);                // adds the lines due
        WireReply answer(bool restart, unsigned long acknowledge);
        void end();
    };
    std::shared_ptr<State> ptState;
};

}  // namespace vextest
