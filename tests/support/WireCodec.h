#pragma once
// The instrument wire format as the instrument sees it, written independently
// of the link modules so that tests check one against the other.
//
// Request: "*" address(2) id(2) instruction "|" CRC(4 upper-case hex).
// Reply: payload CRC(4 upper-case hex) ETX. The payload is laid out as the
// protocol object reads it: two filler characters, address, echoed frame id,
// "F0", an optional header tail such as "k5" (flags), CR LF, then the data
// lines, each ending with CR LF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vextest {

struct WireRequest {
    std::string address;
    std::string id;
    std::string instruction;
};

struct WireReply {
    enum class Fault {
        None,
        Silence,       // no reply at all
        BadCrc,        // CRC digits do not match the payload
        LowerCaseCrc,  // right CRC, lower-case hex digits
        WrongAddress,  // another instrument's address in the header
        WrongId,       // the frame id of another exchange in the header
        OverLong,      // a data line that overfills the box's reply buffer
    };

    std::string filler = "  ";
    std::string headerTail;          // after "F0": "k5" for flags 5, "" for none
    std::vector<std::string> lines;  // data lines, without their CR LF
    std::optional<std::string> payload;  // replaces the whole layout when set
    Fault fault = Fault::None;
    std::vector<std::size_t> chunks;  // sizes of the pieces sent; the rest goes last
    int chunkGapMs = 0;               // pause between pieces
    int delayMs = 0;                  // pause before the first piece

    static WireReply accepted() { return WireReply(); }
    static WireReply data(std::vector<std::string> lines, const std::string& headerTail = "");
    static WireReply withFault(Fault fault);
};

// CRC-16/KERMIT, bit by bit on the reflected polynomial, fed in pieces.
class CrcKermit {
public:
    void feed(const char* bytes, std::size_t count);
    std::uint16_t value() const { return u16Reg; }

private:
    std::uint16_t u16Reg = 0;
};
std::uint16_t crcKermit(const std::string& bytes);
std::string hex4(std::uint16_t value, bool lowerCase = false);

std::string encodeRequest(const std::string& address, const std::string& id, const std::string& instruction);
// Splits a whole request frame; false when it is malformed or its CRC is wrong.
bool parseRequest(const std::string& frame, WireRequest& out);

// The frame id after `id` (A0 ... Y9, A0).
std::string nextId(const std::string& id);

// The reply payload (no CRC, no ETX) for a request, faults of the header applied.
std::string replyPayload(const WireRequest& request, const WireReply& reply);
// The whole reply frame, CRC faults applied. Silence gives "".
std::string replyFrame(const WireRequest& request, const WireReply& reply);
// The frame cut as the reply's chunk list says.
std::vector<std::string> replyPieces(const std::string& frame, const WireReply& reply);

// The reply frame in the order it goes out, so that a long reply starts
// before all of it is made: pieces of at most kPiece bytes, cut at the
// chunk boundaries of the reply, the CRC computed as the payload passes.
class ReplyStream {
public:
    static constexpr std::size_t kPiece = 4096;

    ReplyStream(const WireRequest& request, const WireReply& reply);
    // The next piece; false after the last. `newChunk` is set when the piece
    // begins a chunk other than the first (the sender pauses before it).
    bool next(std::string& piece, bool& newChunk);

private:
    void vAppendTail(std::string& piece, std::size_t from, std::size_t to);

    WireReply::Fault fault;
    std::string strPayload;
    std::string strTail;  // CRC digits and ETX, made once the payload has passed
    CrcKermit crc;
    std::vector<std::size_t> chunkEnds;  // frame offsets; the last is the frame's size
    std::size_t uChunk = 0;
    std::size_t uAt = 0;
};

// Collects request frames from a byte stream. A '*' before the '|' may be
// part of the frame (a channel comment may begin with a comment function
// "*T") or start a new one after a broken frame: the frame is taken from the
// first '*' from which its CRC holds, else from the last '*'.
class RequestFramer {
public:
    // Whole frames ("*...|XXXX") completed by these bytes; bytes outside a
    // frame are dropped.
    std::vector<std::string> feed(const std::string& bytes);

private:
    std::string strFrame() const;

    std::string strPending;
    std::vector<std::size_t> starts;  // places of the '*' in strPending before its '|'
    std::size_t uTail = 0;  // CRC characters still expected after "|"
    bool bInFrame = false;
    bool bSeenBar = false;
};

}  // namespace vextest
