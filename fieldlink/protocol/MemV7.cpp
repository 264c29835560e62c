#include "MemV7.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonText.h"
#include "Logger.h"
#include "Singleton.h"
#include "ThreadInfo.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace ZELMARK {
namespace Fieldlink {

namespace {

constexpr unsigned kGpioIntake = 205;
constexpr unsigned kGpioDecode = 18;
constexpr unsigned kGpioLine = 16;
// A "Norm" reply longer than this is a full block.
constexpr std::size_t kPartBlockMax = 513;
constexpr unsigned kHeaderKeyLine = 5;
constexpr unsigned kHeaderIdBit = 0x10;
constexpr std::uint32_t kJoinMillis = 2000;

std::atomic<std::uint32_t> waitTimeoutMillis{10000};

Json::Value jTemplate(const std::string& text) {
    Json::Value value;
    if (!TALVERON::JSON::parse(text, value)) throw std::logic_error("MemV7: template does not parse");
    return value;
}

// Parsed once; every header and every block starts from a copy.
const Json::Value& jHeaderBody() {
    static const Json::Value body = jTemplate(JsonForm::strInstrSetMem);
    return body;
}
const Json::Value& jBlockEntry() {
    static const Json::Value entry = jTemplate(JsonForm::strInstrSetMem_i);
    return entry;
}

std::string modeName(std::uint8_t mode) {
    return mode < 3 ? MemV7::strMemDecode[mode] : "?" + std::to_string(mode);
}

bool bIsPointKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool bLog(int severity) { return TALVERON::Logger::Instance().isLog(severity); }

// A channel designation "M<connector>_<channel>" as the channel's address in
// the image ("M" + G + connector + "_" + channel, numbers without leading
// zeros), so rows and the run's channel list name a channel alike; empty for
// any other designation.
std::string strChannelAddress(const std::string& designation, const std::string& G) {
    static const boost::regex channel("([A-Za-z])0*([0-9]{1,4})_0*([0-9]{1,4})");
    boost::smatch m;
    if (!boost::regex_match(designation, m, channel)) return std::string();
    return m[1].str() + G + m[2].str() + "_" + m[3].str();
}

}  // namespace

// ---- Life cycle ----

MemV7::MemV7() : pctTime(std::make_unique<TALVERON::CommonComTime>()) {
    try {
        pGpio = TALVERON::Singleton<Gpio>::getInstance();
        vMem7Log("Got gpiopointer", 1);
    } catch (std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "JV_Client::Could not get Gpios!", __FILE__, __LINE__);
    }
    vGpio(kGpioIntake, 1);
    vGpio(kGpioDecode, 1);
    vGpio(kGpioLine, 1);
}

MemV7::~MemV7() {
    try {
        vMem7Log("~MemV7(): Stop Thread.", 1);
        if (!bStopThread(true)) {
            vMem7Log("~MemV7(): Joining thread failed", 4);
            thDecode.detach();
        }
    } catch (...) {
    }
    pctTime.reset();
    if (pGpio != nullptr) TALVERON::Singleton<Gpio>::releaseInstance();
}

void MemV7::vReset() {
    try {
        vMem7Log("Stop Thread.", 1);
        // The thread is stopped before its tables are cleared.
        bStopThread(false);
        vSetBusy(false);
        mapBuffer.clear();
        mapPointKeys.clear();
        mapDate.clear();
        mapTimes.clear();
        mapLastTimeStamp.clear();
        mcCache.vReset();
        vStartThread();
    } catch (TALVERON::ExceptionLog&) {
        throw;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::vReset() failed");
    }
}

void MemV7::vStartThread() {
    try {
        thDecode = boost::thread(&MemV7::vDecodeMemThread, this);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::vReset(...) Starting thread failed");
    }
}

// False when the thread did not end within the join time.
bool MemV7::bStopThread(bool bounded) {
    if (!thDecode.joinable()) return true;
    thDecode.interrupt();
    if (!bounded) {
        thDecode.join();
        return true;
    }
    return thDecode.try_join_for(boost::chrono::milliseconds(kJoinMillis));
}

void MemV7::vSetWaitTimeout(std::uint32_t ms) { waitTimeoutMillis = ms; }

std::uint32_t MemV7::u32GetWaitTimeout() { return waitTimeoutMillis; }

// The change is made under the wake-up mutex, so that a side that has just
// found the flag unchanged is already waiting when the notice comes.
void MemV7::vSetBusy(bool busy) {
    {
        boost::lock_guard<boost::mutex> lock(mtxWake);
        bBusyFlag.store(busy, std::memory_order_release);
    }
    (busy ? cvHanded : cvDone).notify_all();
}

// Decode thread: until a block is handed over, in 2 ms steps (interruption points).
void MemV7::vAwaitHandOver() {
    boost::unique_lock<boost::mutex> lock(mtxWake);
    while (!bBusyFlag.load(std::memory_order_acquire)) cvHanded.wait_for(lock, boost::chrono::milliseconds(2));
}

// Bus thread: one 0.2 ms step of vWaitDecode, or less when the block is done
// or the deadline comes. Not an interruption point of the caller's thread.
void MemV7::vAwaitDone(std::chrono::steady_clock::time_point deadline) {
    boost::this_thread::disable_interruption keep;
    const auto now = std::chrono::steady_clock::now();
    const auto step = std::min(deadline - now, std::chrono::steady_clock::duration(std::chrono::microseconds(200)));
    boost::unique_lock<boost::mutex> lock(mtxWake);
    if (bBusyFlag.load(std::memory_order_acquire)) cvDone.wait_for(lock, boost::chrono::nanoseconds(step.count()));
}

// ---- Operations of the bus thread ----

void MemV7::vStart(const std::string& G, std::uint16_t gidx, TALVERON::JSON::JSONObject* master) {
    try {
        vWaitDecode();
        mcCache.vSearchSlowestG(G, gidx, master);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::vStart() failed");
    }
}

void MemV7::vStop(const std::string& G) {
    try {
        vWaitDecode();
        mapBuffer.erase(G);
        mapPointKeys.erase(G);
        mapDate.erase(G);
        mapTimes.erase(G);
        mapLastTimeStamp.clear();
        mcCache.vReset();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::vStop() failed");
    }
}

// The decode thread is known to be idle: it does not take a new block while
// the flag is clear, and this runs on the thread that sets it.
void MemV7::vFlush(const std::string& G, TALVERON::Telegram* result) {
    try {
        if (result == nullptr) throw TALVERON::ErrorInfoException("MemV7: vFlush without a result telegram");
        vWaitDecode();
        Json::Value body = result->getRootValue();
        pjMemEntry = &body["INST"]["SET"]["MEM"][0];
        strCurG = G;
        // Each remaining line by itself, without its CR LF.
        const std::string rest = mapBuffer[G];
        auto pos = rest.cbegin();
        std::string line;
        unsigned length = 0;
        for (bool more = true; more;) {
            const auto start = pos;
            more = bGetMemLine(pos, rest.cend(), line, length);
            if (!more) line.assign(start, rest.cend());
            if (!line.empty()) bDecodeLine(line);
        }
        pjMemEntry = nullptr;
        mapBuffer[G].clear();
        result->updateValue(body);
        vMem7Log("Flush mem.", 1);
    } catch (std::exception& e) {
        pjMemEntry = nullptr;
        VEX_THROW_LOG(e, "MemV7::vFlush() failed");
    }
}

// Waits in real time (a steady clock: a changed box clock must not shorten
// or stretch it). On a time-out the decode thread is stopped, so that it lets
// go of the caller's telegram, and started anew.
void MemV7::vWaitDecode() {
    if (!bBusy()) return;
    try {
        vMem7Log("vWaitDecode begin", 1);
        const std::uint32_t limit = u32GetWaitTimeout();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        while (bBusy()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                std::string reason = "decode thread busy for more than " + std::to_string(limit) + " ms";
                vMem7Log("vWaitDecode: " + reason, 4);
                if (bStopThread(true)) {
                    vSetBusy(false);
                    vStartThread();
                } else {
                    reason += "; it does not stop";
                }
                throw std::runtime_error(reason);
            }
            vAwaitDone(deadline);
        }
        vMem7Log("vWaitDecode end", 1);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::vWaitDecode() failed");
    }
}

unsigned MemV7::uDecodeMem(const std::string& G, const std::string& reply, TALVERON::Telegram*& result,
                           std::uint8_t mode, std::uint16_t count) {
    try {
        if (bBusy()) vWaitDecode();
        if (result == nullptr) throw TALVERON::ErrorInfoException("MemV7: uDecodeMem without a result telegram");
        std::string answer(reply.c_str());  // up to the first NUL
        return uIntake(G, answer, result, mode, count);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::uDecodeMem() failed");
    }
}

unsigned MemV7::uIntake(const std::string& G, std::string& answer, TALVERON::Telegram* tg, std::uint8_t mode,
                        std::uint16_t idx) {
    vGpio(kGpioIntake, 0);
    if (bLog(1)) {
        vMem7Log((boost::format("%d bytes read. Decmode: %s") % answer.size() % modeName(mode)).str(), 1);
    }
    switch (mode) {
        case DECMODE_HEADER:
            if (!answer.empty() && answer[0] == '\r') answer.erase(0, 2);
            if (answer.empty()) {
                vMem7Log("Empty Header - break", 4);
                return MEM_EMPTYBLOCK;
            }
            bFullBlock = true;
            mapBuffer[G] = answer;
            mapTaken[G] = 0;
            break;
        case DECMODE_LASTBLOCK:
            if (answer.size() > 2 && bCheckPartBlock(G, answer)) {
                vMem7Log("Last block -> decode always", 1);
                bFullBlock = true;
                mapBuffer[G] += answer;
            } else {
                vMem7Log("No Data in last block!", 4);
                vGpio(kGpioIntake, 1);
                return MEM_EMPTYBLOCK;
            }
            break;
        case DECMODE_NORM: {
            const std::size_t received = answer.size();
            answer.erase(received >= 2 ? received - 2 : 0);
            if (received <= kPartBlockMax) {
                bFullBlock = false;
                if (!bCheckPartBlock(G, answer)) {
                    vMem7Log("Not a full block -> break", 1);
                    vGpio(kGpioIntake, 1);
                    return MEM_EMPTYBLOCK;
                }
                vMem7Log("Not a full block -> decode partly", 1);
            } else {
                if (mapTaken[G] != 0) bCheckPartBlock(G, answer);
                mapTaken[G] = 0;
                bFullBlock = true;
            }
            mapBuffer[G] += answer;
            break;
        }
        default:
            vMem7Log("Decmode " + std::to_string(mode) + " unknown - break", 4);
            vGpio(kGpioIntake, 1);
            return MEM_EMPTYBLOCK;
    }

    strCurG = G;
    u8DecMode = mode;
    u16MemIdx = idx;
    ptgMem = tg;
    vGpio(kGpioIntake, 1);
    if (bFullBlock) {
        vSetBusy(true);
        vMem7Log("uDecodeMem return(_MEM_FULLBLOCK)", 1);
        return MEM_FULLBLOCK;
    }
    if (CheckMemBlock()) {
        vSetBusy(true);
        vMem7Log("uDecodeMem return(_MEM_PARTBLOCK)", 1);
        return MEM_PARTBLOCK;
    }
    vMem7Log("Not enough data in partblock -> break", 1);
    vMem7Log("uDecodeMem return(_MEM_EMPTYBLOCK)", 1);
    return MEM_EMPTYBLOCK;
}

// The instrument answers at the current end of its memory with a partial
// block and sends the same block again later, longer: only the new part counts.
bool MemV7::bCheckPartBlock(const std::string& G, std::string& answer) {
    unsigned& taken = mapTaken[G];
    const std::size_t before = taken;
    taken = static_cast<unsigned>(answer.size());
    answer.erase(0, std::min(before, answer.size()));
    if (bLog(1)) {
        vMem7Log((boost::format("CheckPartBlock - %d chars deletet - new string:\n%s") % before % answer).str(), 1);
    }
    return !answer.empty();
}

bool MemV7::CheckMemBlock() {
    const std::string& buffer = mapBuffer[strCurG];
    auto pos = buffer.cbegin();
    std::string first, second;
    unsigned length = 0;
    return bGetMemLine(pos, buffer.cend(), first, length) && bGetMemLine(pos, buffer.cend(), second, length) &&
           bIsDataLine(second);
}

bool MemV7::bGetMemLine(std::string::const_iterator& pos, std::string::const_iterator end, std::string& line,
                        unsigned& length) {
    static const std::string crlf = "\r\n";
    const auto at = std::search(pos, end, crlf.begin(), crlf.end());
    if (at == end) {
        length = 0;
        pos = end;
        return false;
    }
    line.assign(pos, at);
    length = static_cast<unsigned>(line.size() + 2);
    pos = at + 2;
    return true;
}

// ";hh:mm:ss..." or "dd.mm.yy;..." (any character where the pattern has one).
bool MemV7::bIsDataLine(const std::string& line) {
    const std::size_t n = line.size();
    if (n >= 9 && line[0] == ';' && line[3] == ':' && line[6] == ':') return true;
    return n >= 10 && line[2] == '.' && line[5] == '.' && line[8] == ';';
}

std::uint16_t MemV7::u16SearchOldestTimeStamp() {
    try {
        vWaitDecode();
        const std::string& g = mcCache.strOldestG;
        unsigned value = 0;
        for (char c : g) {
            if (c < '0' || c > '9' || value > 0xffff) return 0;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value > 0xffff ? 0 : static_cast<std::uint16_t>(value);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::u16SearchOldestTimeStamp() failed");
    }
}

bool MemV7::bGetLimitTimestamp(TALVERON::Telegram*& result) {
    try {
        if (result == nullptr) throw TALVERON::ErrorInfoException("MemV7: bGetLimitTimestamp without a telegram");
        vWaitDecode();
        switch (mcCache.s8LimitMeasValueCount(result)) {
            case 1:
                return true;
            case -1:
                vMem7Log("dqCountTab-Size < 2 - MeasvaluesAll too big!", 3);
                return false;
            default:
                return false;
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "MemV7::bGetLimitTimestamp() failed");
    }
}

void MemV7::vMem7Log(const std::string& text, int severity) {
    if (!TALVERON::Logger::Instance().isLog(severity)) return;  // no text built for a line not written
    TALVERON::Logger::Instance().Log("MemV7: " + text, severity);
}

void MemV7::vGpio(unsigned line, unsigned value) {
    if (pGpio == nullptr) return;
    try {
        pGpio->Out(line, value);
    } catch (...) {
        // The activity lines are a debugging aid; their failures are logged by Gpio.
    }
}

// ---- Decode thread ----

void MemV7::vDecodeMemThread() {
    try {
        vMem7Log("Start Decode-Thread.", 2);
        vMem7Log("MemDecodeThread started " + TALVERON::strThreadIdentity(), 2);
        for (;;) {
            vAwaitHandOver();
            vDecodeHandedBlock();
        }
    } catch (const boost::thread_interrupted&) {
        vMem7Log("Thread closed!", 2);
    } catch (std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "JV_Client::MemThread() failed", __FILE__, __LINE__);
    }
}

// Whatever happens inside, the block counts as done: the bus thread is never
// left waiting. An error costs the block, not the thread.
void MemV7::vDecodeHandedBlock() {
    struct Done {
        MemV7& mem;
        ~Done() {
            mem.vSetBusy(false);
            mem.vGpio(kGpioDecode, 1);
        }
    } done{*this};
    vGpio(kGpioDecode, 0);
    try {
        if (u8DecMode == DECMODE_HEADER) {
            vDecodeHeader();
        } else {
            vDecodeBlock();
        }
    } catch (std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "JV_Client::MemThread() failed", __FILE__, __LINE__);
    }
}

void MemV7::vDecodeHeader() {
    mcCache.u32MeasValuesAll = 0;
    vMem7Log("Decode Header", 1);
    const std::string G = strCurG;
    mapTimes[G];
    std::vector<std::string> keys;
    const std::string& text = mapBuffer[G];
    std::size_t from = 0;
    for (unsigned idx = 0;; ++idx) {
        boost::this_thread::interruption_point();
        const std::size_t at = text.find("\r\n", from);
        if (at == std::string::npos) break;
        if (idx == kHeaderKeyLine) vHeaderKeys(text.substr(from, at + 1 - from), keys);
        from = at + 2;
    }
    std::vector<std::string>& known = mapPointKeys[G];
    if (known.empty()) known = keys;
    // Only this device's text: other devices may have blocks in their buffers.
    mapBuffer[G].clear();
    Json::Value body = jHeaderBody();
    ptgMem->setValue(body);
    mapHeaderJson[G] = std::move(body);
    ptgMem->setID(static_cast<int>(static_cast<unsigned>(ptgMem->getID()) | kHeaderIdBit));
    vMem7Log("Header-Json ready", 1);
}

// The column line: each field runs up to and including its ';' or CR.
void MemV7::vHeaderKeys(const std::string& line, std::vector<std::string>& keys) {
    std::size_t from = 0;
    for (unsigned field = 0;; ++field) {
        const std::size_t at = line.find_first_of(";\r", from);
        if (at == std::string::npos) break;
        if (field >= 2) keys.push_back(strPointKey(line.substr(from, at + 1 - from), field - 2));
        from = at + 1;
    }
}

// A column field is one leading character, the designation, a blank and a
// text, one closing character and the terminator. The key becomes a JSON
// member name and later a column name: anything but [A-Za-z0-9_] is refused,
// and the column keeps an empty key so that later columns stay in place.
std::string MemV7::strPointKey(const std::string& field, unsigned column) {
    std::string designation;
    if (field.size() >= 3) {
        const std::string text = field.substr(1, field.size() - 3);
        designation = text.substr(0, text.find(' '));
    }
    const std::size_t dot = designation.find('.');
    if (dot != std::string::npos) {
        designation[dot] = '_';
    } else if (!designation.empty()) {
        vMem7Log("Point designation without '.': " + designation, 3);
    }
    std::string key = strChannelAddress(designation, strCurG);
    if (key.empty() && !designation.empty()) key = designation.substr(0, 1) + strCurG + designation.substr(1);
    if (!bIsPointKey(key)) {
        vMem7Log((boost::format("Point key refused in column %d of G%s: %s") % column % strCurG % field).str(), 4);
        return "";
    }
    return key;
}

void MemV7::vDecodeBlock() {
    const std::string G = strCurG;
    Json::Value& body = ptgMem->getRootValue();
    if (u16MemIdx == 0) body = mapHeaderJson[G];
    Json::Value& entry = body["INST"]["SET"]["MEM"][u16MemIdx];
    entry = jBlockEntry();
    pjMemEntry = &entry;
    mapDate[G];
    mapTimes[G].clear();

    // A line is decoded once the next data line proves it complete. Lines
    // that are no data lines are passed over; they go with the next decoded line.
    std::string& buffer = mapBuffer[G];
    std::size_t consumed = 0;
    std::size_t offset = 0;
    std::size_t heldEnd = 0;
    std::string held;
    std::string line;
    unsigned length = 0;
    auto pos = buffer.cbegin();
    try {
        while (bGetMemLine(pos, buffer.cend(), line, length)) {
            offset += length;
            if (!bIsDataLine(line)) {
                vMem7Log("Not a data line, passed over: " + line, 3);
                continue;
            }
            if (!held.empty()) {
                if (fnLineHook) fnLineHook();
                boost::this_thread::interruption_point();
                consumed = heldEnd;
                vDecodeHeldLine(held, line);
            }
            held = line;
            heldEnd = offset;
        }
    } catch (const boost::thread_interrupted&) {
        buffer.erase(0, consumed);
        pjMemEntry = nullptr;
        throw;
    }
    buffer.erase(0, consumed);
    pjMemEntry = nullptr;
}

void MemV7::vDecodeHeldLine(const std::string& held, const std::string& next) {
    bool decoded = false;
    try {
        std::string line = held;
        decoded = bDecodeLine(line);
    } catch (std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "MemV7::bDecodeLine() failed", __FILE__, __LINE__);
    }
    if (!decoded) vMem7Log((boost::format("Error in line: %s\nCurrent line: %s") % held % next).str(), 4);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
