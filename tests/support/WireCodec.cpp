#include "WireCodec.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vextest {

namespace {
constexpr char ETX = '\x03';
constexpr std::size_t kOverLongLine = 64100;
}  // namespace

WireReply WireReply::data(std::vector<std::string> lines, const std::string& headerTail) {
    WireReply r;
    r.lines = std::move(lines);
    r.headerTail = headerTail;
    return r;
}

WireReply WireReply::withFault(Fault fault) {
    WireReply r;
    r.fault = fault;
    return r;
}

void CrcKermit::feed(const char* bytes, std::size_t count) {
    std::uint16_t reg = u16Reg;
    for (std::size_t k = 0; k < count; ++k) {
        reg ^= static_cast<unsigned char>(bytes[k]);
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0x8408) : reg >> 1;
    }
    u16Reg = reg;
}

std::uint16_t crcKermit(const std::string& bytes) {
    CrcKermit crc;
    crc.feed(bytes.data(), bytes.size());
    return crc.value();
}

std::string hex4(std::uint16_t value, bool lowerCase) {
    char text[5];
    std::snprintf(text, sizeof text, lowerCase ? "%04x" : "%04X", static_cast<unsigned>(value));
    return text;
}

std::string encodeRequest(const std::string& address, const std::string& id, const std::string& instruction) {
    const std::string body = address + id + instruction + "|";
    return "*" + body + hex4(crcKermit(body));
}

bool parseRequest(const std::string& frame, WireRequest& out) {
    if (frame.size() < 1 + 2 + 2 + 1 + 4 || frame[0] != '*') return false;
    const std::size_t bar = frame.size() - 5;
    if (frame[bar] != '|') return false;
    const std::string body = frame.substr(1, bar);
    if (frame.substr(bar + 1) != hex4(crcKermit(body))) return false;
    out.address = frame.substr(1, 2);
    out.id = frame.substr(3, 2);
    out.instruction = frame.substr(5, bar - 5);
    return true;
}

std::string nextId(const std::string& id) {
    std::string n = id;
    if (++n[1] > '9') {
        n[1] = '0';
        if (++n[0] > 'Y') n[0] = 'A';
    }
    return n;
}

std::string replyPayload(const WireRequest& request, const WireReply& reply) {
    if (reply.payload) return *reply.payload;
    std::string address = request.address;
    std::string id = request.id;
    if (reply.fault == WireReply::Fault::WrongAddress) address = address == "99" ? "98" : "99";
    if (reply.fault == WireReply::Fault::WrongId) id = nextId(id);
    std::string text = reply.filler + address + id + "F0" + reply.headerTail + "\r\n";
    for (const std::string& line : reply.lines) text += line + "\r\n";
    if (reply.fault == WireReply::Fault::OverLong) text += std::string(kOverLongLine, 'x') + "\r\n";
    return text;
}

std::string replyFrame(const WireRequest& request, const WireReply& reply) {
    ReplyStream stream(request, reply);
    std::string frame, piece;
    bool newChunk = false;
    while (stream.next(piece, newChunk)) frame += piece;
    return frame;
}

std::vector<std::string> replyPieces(const std::string& frame, const WireReply& reply) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (std::size_t size : reply.chunks) {
        if (at >= frame.size()) break;
        pieces.push_back(frame.substr(at, size));
        at += size;
    }
    if (at < frame.size()) pieces.push_back(frame.substr(at));
    return pieces;
}

ReplyStream::ReplyStream(const WireRequest& request, const WireReply& reply) : fault(reply.fault) {
    if (fault == WireReply::Fault::Silence) return;
    strPayload = replyPayload(request, reply);
    const std::size_t size = strPayload.size() + 5;
    std::size_t at = 0;
    for (std::size_t chunk : reply.chunks) {
        if (at >= size) break;
        at = std::min(at + chunk, size);
        chunkEnds.push_back(at);
    }
    if (at < size) chunkEnds.push_back(size);
}

void ReplyStream::vAppendTail(std::string& piece, std::size_t from, std::size_t to) {
    if (strTail.empty()) {
        std::uint16_t value = crc.value();
        if (fault == WireReply::Fault::BadCrc) value ^= 0x0101;
        strTail = hex4(value, fault == WireReply::Fault::LowerCaseCrc) + ETX;
    }
    piece.append(strTail, from, to - from);
}

bool ReplyStream::next(std::string& piece, bool& newChunk) {
    if (uChunk >= chunkEnds.size()) return false;
    const std::size_t end = std::min(uAt + kPiece, chunkEnds[uChunk]);
    newChunk = uChunk > 0 && uAt == chunkEnds[uChunk - 1];
    const std::size_t payloadEnd = std::min(end, strPayload.size());
    piece.clear();
    if (uAt < payloadEnd) {
        piece.assign(strPayload, uAt, payloadEnd - uAt);
        crc.feed(piece.data(), piece.size());
    }
    if (end > strPayload.size()) {
        const std::size_t size = strPayload.size();
        vAppendTail(piece, std::max(uAt, size) - size, end - size);
    }
    uAt = end;
    if (uAt == chunkEnds[uChunk]) ++uChunk;
    return true;
}

std::vector<std::string> RequestFramer::feed(const std::string& bytes) {
    std::vector<std::string> frames;
    for (char c : bytes) {
        if (!bInFrame) {
            if (c != '*') continue;
            strPending = "*";
            starts.assign(1, 0);
            bInFrame = true;
            continue;
        }
        strPending += c;
        if (!bSeenBar) {
            if (c == '*') {
                starts.push_back(strPending.size() - 1);
            } else if (c == '|') {
                bSeenBar = true;
                uTail = 4;
            }
            continue;
        }
        if (--uTail == 0) {
            frames.push_back(strFrame());
            strPending.clear();
            bInFrame = bSeenBar = false;
        }
    }
    return frames;
}

// From the first '*' whose frame holds its CRC; with none, from the last
// one (an unfinished frame before it is dropped).
std::string RequestFramer::strFrame() const {
    WireRequest request;
    for (const std::size_t start : starts) {
        const std::string frame = strPending.substr(start);
        if (parseRequest(frame, request)) return frame;
    }
    return strPending.substr(starts.back());
}

}  // namespace vextest
