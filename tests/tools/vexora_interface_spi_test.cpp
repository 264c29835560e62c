// The built probe tool, driven as a child process: its serial device is the
// slave side of a pseudo-terminal whose master side is the instrument
// emulator (or a raw terminal for hand-made replies), its GPIO root a
// temporary folder laid out as sysfs would be after export.
#include "ProbeProcess.h"

#include "InstrumentEmulator.h"
#include "TempDir.h"
#include "WireCodec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vextest::InstrumentEmulator;
using vextest::ProbeProcess;
using vextest::ProbeResult;
using vextest::WireReply;

constexpr int kTimeoutMs = 500;  // reply time-out of the tool in these tests
const std::string kTool = VEX_PROBE_TOOL;

WireReply text(const std::string& payload) {
    WireReply r;
    r.payload = payload;
    return r;
}

// What sysfs shows once lines 103 and 104 are exported; "export" is a FIFO
// so that both numbers written to it can be read back.
struct GpioFolder {
    vextest::TempDir dir;
    int iExport = -1;

    GpioFolder() {
        if (mkfifo(dir.file("export").c_str(), 0600) != 0) throw std::runtime_error("no FIFO");
        iExport = open(dir.file("export").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        for (const char* line : {"gpio103", "gpio104"}) {
            mkdir(dir.file(line).c_str(), 0700);
            vextest::writeFile(dir.file(line) + "/value", "");
            vextest::writeFile(dir.file(line) + "/direction", "");
        }
    }
    ~GpioFolder() {
        if (iExport >= 0) close(iExport);
    }
    std::string exported() const {
        std::string all;
        char buffer[64];
        ssize_t n;
        while ((n = read(iExport, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
    std::string line(int gpio, const std::string& name) const {
        return vextest::readFile(dir.file("gpio" + std::to_string(gpio)) + "/" + name);
    }
};

struct ProbeTool : ::testing::Test {
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    InstrumentEmulator emulator;
    GpioFolder gpio;

    std::map<std::string, std::string> settings(const std::string& device) const {
        return {{"VEX_PROBE_UART", device},
                {"VEX_PROBE_GPIO_ROOT", gpio.dir.path()},
                {"VEX_PROBE_TIMEOUT_MS", std::to_string(kTimeoutMs)}};
    }
    ProbeResult run(const std::string& input) { return runOn(emulator.devicePath(), input); }
    ProbeResult runOn(const std::string& device, const std::string& input) {
        ProbeProcess tool(kTool, settings(device));
        tool.write(input);
        return tool.finish();
    }
    std::vector<std::pair<std::string, std::string>> sent() {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& r : emulator.requests()) all.emplace_back(r.address, r.instruction);
        return all;
    }
};

// --- The dialogue ---------------------------------------------------------

struct DialogueCase {
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, std::vector<std::string>>> replies;  // address: reply texts in order
    std::vector<std::pair<std::string, std::string>> sent;                 // address, instruction
    std::string out;
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

struct Dialogue : ProbeTool, ::testing::WithParamInterface<DialogueCase> {};

TEST_P(Dialogue, SendsTokensAndWritesReplies) {
    const DialogueCase& c = GetParam();
    for (const auto& r : c.replies) {
        auto instrument = emulator.script(r.first);
        for (const std::string& payload : r.second) instrument->push(text(payload));
    }
    const ProbeResult result = run(c.input);
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(result.strOut, c.out);
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

const std::string k19(19, 'b');
const std::string k20(20, 'c');
const std::string k40(40, 'a');

INSTANTIATE_TEST_SUITE_P(
    ProbeTool, Dialogue,
    ::testing::Values(
        DialogueCase{"OneTokenToAddress00", "X #", {{"00", {"hello"}}}, {{"00", "X"}}, "hello"},
        DialogueCase{"G01MovesToAddress01AndIsSentThere", "G01 X #", {{"01", {"a", "b"}}},
                     {{"01", "G01"}, {"01", "X"}}, "ab"},
        DialogueCase{"GWithTwoOrFourCharactersIsSentUnchanged", "G1 G123 #", {{"00", {"1", "2"}}},
                     {{"00", "G1"}, {"00", "G123"}}, "12"},
        DialogueCase{"FirstTokenBeginningWithHashSendsNothing", "#abc X #", {{"00", {"r"}}}, {}, ""},
        DialogueCase{"RepliesFollowEachOtherWithoutLineEnds", "P Q #", {{"00", {"ab", "cd"}}},
                     {{"00", "P"}, {"00", "Q"}}, "abcd"},
        DialogueCase{"ReplyWithPercentIsWrittenUnchanged", "X #", {{"00", {"%s%d%n 100%"}}}, {{"00", "X"}},
                     "%s%d%n 100%"},
        DialogueCase{"SilentInstrumentIsATimeOut", "X #", {}, {{"00", "X"}}, "Error : 1"},
        DialogueCase{"AnyWhiteSpaceSeparatesTokens", "\tX\n\nY\r\n#\n", {{"00", {"1", "2"}}},
                     {{"00", "X"}, {"00", "Y"}}, "12"},
        DialogueCase{"EndOfInputWithoutHashEndsTheDialogue", "X Y", {{"00", {"1", "2"}}},
                     {{"00", "X"}, {"00", "Y"}}, "12"},
        DialogueCase{"EmptyInputSendsNothing", "", {}, {}, ""},
        // Over-long tokens are refused whole; the next token is read as usual.
        DialogueCase{"FortyCharacterTokenIsRefused", k40 + " X #", {{"00", {"r"}}}, {{"00", "X"}}, "Error : 4r"},
        DialogueCase{"NineteenCharactersAreSentTwentyRefused", k19 + " " + k20 + " #", {{"00", {"r"}}},
                     {{"00", k19}}, "rError : 4"},
        DialogueCase{"LongTokenBeginningWithHashEnds", "#" + k40 + " X", {}, {}, ""},
        DialogueCase{"ThreeCharacterGTokenAfterALongOneStillMoves", k40 + " G07 X", {{"07", {"g", "x"}}},
                     {{"07", "G07"}, {"07", "X"}}, "Error : 4gx"}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

TEST_F(ProbeTool, StartUpExportsBothLinesAsOutputs103Low104High) {
    const ProbeResult result = run("#");
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(gpio.exported(), std::string("103\0" "104\0", 8));
    EXPECT_EQ(gpio.line(103, "direction"), std::string("out\0", 4));
    EXPECT_EQ(gpio.line(104, "direction"), std::string("out\0", 4));
    EXPECT_EQ(gpio.line(103, "value"), std::string("0\0", 2));
    EXPECT_EQ(gpio.line(104, "value"), std::string("1\0", 2));
}

TEST_F(ProbeTool, GpioFailureEndsWithStatus1BeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::string path;  // made unusable
        bool asFolder;     // replaced by a folder (else removed)
        std::string message;
    };
    const std::vector<Case> cases = {
        {"export", "export", false, "ERROR opening gpio 103 to export it!\n"},
        {"direction 104", "gpio104/direction", false, "ERROR opening GPIO direction for 104\n"},
        {"value 104", "gpio104/value", true, "ERROR opening GPIO value for 104\n"},
    };
    emulator.script("00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpioFolder broken;
        const std::string path = broken.dir.file(c.path);
        ASSERT_EQ(unlink(path.c_str()), 0);
        if (c.asFolder) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        ProbeProcess tool(kTool, {{"VEX_PROBE_UART", emulator.devicePath()},
                                  {"VEX_PROBE_GPIO_ROOT", broken.dir.path()},
                                  {"VEX_PROBE_TIMEOUT_MS", std::to_string(kTimeoutMs)}});
        tool.write("X #");
        const ProbeResult result = tool.finish();
        EXPECT_EQ(result.iStatus, 1);
        EXPECT_EQ(result.strOut, c.message);
    }
    EXPECT_TRUE(emulator.requests().empty());
}

// --- The link -------------------------------------------------------------

TEST_F(ProbeTool, FrameIdsRunFromA0ToY9AndWrap) {
    emulator.script("00");
    std::string input;
    for (int k = 0; k < 251; ++k) input += "S2 ";
    const ProbeResult result = run(input + "#");
    ASSERT_EQ(result.iStatus, 0) << result.strErr;
    const auto requests = emulator.requests();
    ASSERT_EQ(requests.size(), 251u);
    EXPECT_EQ(requests[0].id, "A0");
    EXPECT_EQ(requests[1].id, "A1");
    EXPECT_EQ(requests[249].id, "Y9");
    EXPECT_EQ(requests[250].id, "A0");
    for (std::size_t k = 1; k < requests.size(); ++k) ASSERT_EQ(requests[k].id, vextest::nextId(requests[k - 1].id));
    EXPECT_EQ(emulator.rejectedFrames(), 0u);
}

TEST_F(ProbeTool, WrongOrLowerCaseCrcIsError2AndTheLinkGoesOn) {
    auto instrument = emulator.script("00");
    for (WireReply::Fault fault : {WireReply::Fault::BadCrc, WireReply::Fault::LowerCaseCrc}) {
        WireReply reply;
        reply.fault = fault;
        for (char c = 'a'; c <= 'z'; ++c) {  // a CRC with a letter, so that the case matters
            reply.payload = std::string("value ") + c;
            if (vextest::hex4(vextest::crcKermit(*reply.payload)).find_first_of("ABCDEF") != std::string::npos) break;
        }
        instrument->push(reply);
    }
    instrument->push(text("good"));
    const ProbeResult result = run("A B C #");
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "Error : 2Error : 2good");
}

TEST_F(ProbeTool, BytesLessThanATimeOutApartNeverTimeOut) {
    WireReply reply = text("0123456789abcdefghij");
    reply.chunks = {3, 5, 5, 5};
    reply.chunkGapMs = kTimeoutMs * 6 / 10;  // four gaps: more than two time-outs in all
    emulator.script("00")->push(reply);
    const ProbeResult result = run("X #");
    EXPECT_EQ(result.strOut, "0123456789abcdefghij");
}

TEST_F(ProbeTool, ReplyFillingTheBufferIsAnOverrun) {
    // 512000 bytes stored (text, four CRC digits, ETX) are too many; one fewer fits.
    const std::size_t fits = 512000 - 1 - 5;
    auto instrument = emulator.script("00");
    instrument->push(text(std::string(fits, 'x')));
    instrument->push(text(std::string(fits + 1, 'y')));
    instrument->push(text("after"));
    ProbeProcess tool(kTool, settings(emulator.devicePath()));
    tool.write("A B C #");
    const ProbeResult result = tool.finish(60000);  // a megabyte, read byte by byte
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, std::string(fits, 'x') + "Error : 3after");
}

// Answers each request only once the test lets it.
class GatedResponder : public vextest::InstrumentResponder {
public:
    explicit GatedResponder(WireReply answer) : reply(std::move(answer)) {}
    WireReply respond(const vextest::WireRequest&) override {
        std::unique_lock<std::mutex> lock(mtx);
        ++uAsked;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return uReleased >= uAsked; });
        return reply;
    }
    bool waitAsked(unsigned count) {
        std::unique_lock<std::mutex> lock(mtx);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return uAsked >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mtx);
        ++uReleased;
        cv.notify_all();
    }

private:
    const WireReply reply;
    std::mutex mtx;
    std::condition_variable cv;
    unsigned uAsked = 0;
    unsigned uReleased = 0;
};

TEST_F(ProbeTool, ReplyThatCameWhileTheToolWasHeldUpPastItsTimeOutIsRead) {
    // The tool is stopped while it polls for the reply, the reply comes, and
    // the tool goes on only after its time-out has passed: the bytes wait.
    constexpr unsigned kRounds = 3;
    auto instrument = std::make_shared<GatedResponder>(text("late"));
    emulator.attach("00", instrument);
    ProbeProcess tool(kTool, settings(emulator.devicePath()));
    std::string expected;
    for (unsigned k = 1; k <= kRounds; ++k) {
        tool.write("X ");
        ASSERT_TRUE(instrument->waitAsked(k)) << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling by now
        ASSERT_TRUE(tool.hold()) << k;
        instrument->release();
        ASSERT_TRUE(emulator.waitHandled(k)) << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs + 100));
        tool.resume();
        expected += "late";
        if (!tool.waitOutput(expected, 3000)) break;
    }
    const ProbeResult result = tool.finish();
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, expected);
}

TEST_F(ProbeTool, AfterATimeOutTheNextExchangeOpensThePortAgain) {
    // The device is a link; after the time-out it points at another
    // instrument, which only a re-opened port reaches.
    vextest::TempDir dir;
    const std::string link = dir.file("tty");
    ASSERT_EQ(symlink(emulator.devicePath().c_str(), link.c_str()), 0);
    InstrumentEmulator second;
    second.script("00")->push(text("second"));

    ProbeProcess tool(kTool, settings(link));
    tool.write("S2 ");  // nobody answers at 00
    ASSERT_TRUE(tool.waitOutput("Error : 1"));
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(second.devicePath().c_str(), link.c_str()), 0);
    tool.write("S2 #");
    const ProbeResult result = tool.finish();
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "Error : 1second");
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(second.requests()[0].id, "A1");
}

TEST_F(ProbeTool, SerialDeviceThatDoesNotOpenGivesTimeOuts) {
    const ProbeResult result = runOn("/nonexistent/tty", "X Y #");
    EXPECT_EQ(result.iStatus, 0);
    EXPECT_EQ(result.strOut, "Error : 1Error : 1");
    EXPECT_NE(result.strErr.find("open_port: Unable to open port"), std::string::npos) << result.strErr;
}

// A pseudo-terminal whose master side the test writes by hand, for replies
// that the emulator cannot make.
class RawTerminal {
public:
    RawTerminal() {
        iMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        if (iMaster < 0 || grantpt(iMaster) != 0 || unlockpt(iMaster) != 0 || ptsname_r(iMaster, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        strSlave = name;
        iSlaveKeep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct termios t;
        if (iSlaveKeep < 0 || tcgetattr(iSlaveKeep, &t) != 0) throw std::runtime_error("no slave");
        cfmakeraw(&t);
        tcsetattr(iSlaveKeep, TCSANOW, &t);
    }
    ~RawTerminal() {
        close(iSlaveKeep);
        close(iMaster);
    }
    const std::string& slave() const { return strSlave; }
    // The next request frame; "" on time-out.
    std::string nextFrame(int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (frames.empty() && std::chrono::steady_clock::now() < until) {
            struct pollfd p = {iMaster, POLLIN, 0};
            char buffer[256];
            if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(iMaster, buffer, sizeof buffer);
                if (n > 0)
                    for (const std::string& f : framer.feed(std::string(buffer, static_cast<std::size_t>(n))))
                        frames.push_back(f);
            }
        }
        if (frames.empty()) return "";
        std::string f = frames.front();
        frames.erase(frames.begin());
        return f;
    }
    void send(const std::string& bytes) { ASSERT_EQ(write(iMaster, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

private:
    int iMaster = -1;
    int iSlaveKeep = -1;
    std::string strSlave;
    vextest::RequestFramer framer;
    std::vector<std::string> frames;
};

TEST_F(ProbeTool, ShortReplyIsACrcErrorAndNulBytesBecomeFF) {
    RawTerminal terminal;
    ProbeProcess tool(kTool, settings(terminal.slave()));
    tool.write("A B C #");
    struct Step {
        std::string reply;
        std::string out;
    };
    const std::vector<Step> steps = {
        {"AB\x03", "Error : 2"},  // too short to hold CRC and ETX
        {std::string("a\0b", 3) + vextest::hex4(vextest::crcKermit("a\xFF" "b")) + "\x03", "a\xFF" "b"},
        {vextest::hex4(vextest::crcKermit("")) + "\x03", ""},  // an empty text
    };
    std::string expected;
    for (const Step& s : steps) {
        vextest::WireRequest request;
        ASSERT_TRUE(vextest::parseRequest(terminal.nextFrame(), request));
        terminal.send(s.reply);
        expected += s.out;
        if (!s.out.empty()) {
            ASSERT_TRUE(tool.waitOutput(expected)) << expected;
        }
    }
    const ProbeResult result = tool.finish();
    EXPECT_EQ(result.iStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, expected);
}

}  // namespace
