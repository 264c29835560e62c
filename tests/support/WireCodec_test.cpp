// The emulator's reply framing: a reply streamed piece by piece is the frame
// the wire format gives, cut where the reply's chunks say.
#include "WireCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vextest::ReplyStream;
using vextest::WireReply;

TEST(WireCodec, CrcKermitCheckValueAlsoWhenFedInPieces) {
    EXPECT_EQ(vextest::crcKermit("123456789"), 0x2189);
    vextest::CrcKermit crc;
    crc.feed("1234", 4);
    crc.feed("", 0);
    crc.feed("56789", 5);
    EXPECT_EQ(crc.value(), 0x2189);
}

struct StreamCase {
    const char* name;
    std::size_t payloadSize;
    std::vector<std::size_t> chunks;
    WireReply::Fault fault;
};

TEST(WireCodec, StreamedReplyIsTheFrameInPiecesCutAtItsChunks) {
    const std::size_t piece = ReplyStream::kPiece;
    const StreamCase cases[] = {
        {"short", 10, {}, WireReply::Fault::None},
        {"long, several pieces", 3 * piece + 100, {}, WireReply::Fault::None},
        {"CRC across two pieces", piece - 2, {}, WireReply::Fault::None},
        {"CRC begins a piece", piece, {}, WireReply::Fault::None},
        {"chunks", 20, {3, 5}, WireReply::Fault::None},
        {"chunk longer than a piece", 2 * piece, {piece + 7, 1}, WireReply::Fault::None},
        {"chunks past the end", 4, {3, 20, 5}, WireReply::Fault::None},
        {"wrong CRC", piece + 1, {}, WireReply::Fault::BadCrc},
        {"lower-case CRC", 40, {}, WireReply::Fault::LowerCaseCrc},
    };
    const vextest::WireRequest request{"00", "A0", "X"};
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        WireReply reply;
        std::string payload;
        for (std::size_t k = 0; k < c.payloadSize; ++k) payload += static_cast<char>('a' + k % 23);
        reply.payload = payload;
        reply.chunks = c.chunks;
        reply.fault = c.fault;
        std::uint16_t crc = vextest::crcKermit(payload);
        if (c.fault == WireReply::Fault::BadCrc) crc ^= 0x0101;
        const std::string frame =
            payload + vextest::hex4(crc, c.fault == WireReply::Fault::LowerCaseCrc) + "\x03";

        ReplyStream stream(request, reply);
        std::string streamed, next;
        bool newChunk = true;
        std::vector<std::size_t> chunkStarts;
        ASSERT_TRUE(stream.next(next, newChunk));
        EXPECT_FALSE(newChunk) << "the first piece begins the first chunk";
        do {
            EXPECT_LE(next.size(), piece);
            if (newChunk) chunkStarts.push_back(streamed.size());
            streamed += next;
        } while (stream.next(next, newChunk));
        EXPECT_EQ(streamed, frame);
        EXPECT_EQ(streamed, vextest::replyFrame(request, reply));

        std::vector<std::size_t> starts;  // where the chunks after the first begin
        std::size_t at = 0;
        const auto pieces = vextest::replyPieces(frame, reply);
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k) starts.push_back(at += pieces[k].size());
        EXPECT_EQ(chunkStarts, starts);
    }
}

TEST(WireCodec, SilenceStreamsNothing) {
    std::string piece;
    bool newChunk = false;
    ReplyStream stream({"00", "A0", "X"}, WireReply::withFault(WireReply::Fault::Silence));
    EXPECT_FALSE(stream.next(piece, newChunk));
}

}  // namespace
