#pragma once
// Decoder of instrument memory read-outs, shared by all protocol objects
// (Singleton<MemV7>, the default MemV7Service). The bus thread hands it one
// reply at a time; the replies are cut into CR LF lines, the header gives
// the measuring-point keys, and the decode thread turns the data lines into
// time stamps and values inside "INST"."SET"."MEM" of the result telegram.
//
// The bus thread and the decode thread meet only through the busy flag: the
// bus thread fills the buffers and sets it (release), the decode thread
// works while it is set and clears it (release) when the block is done. The
// bus thread reads the telegram and the cache only after vWaitDecode. Each
// side waits for its change of the flag at most one poll step (2 ms, 0.2 ms)
// and is woken at once when the other side makes it.

#include "CommonComTime.h"
#include "Gpio.h"
#include "JSONObject.h"
#include "MemV7Service.h"
#include "Telegram.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

class MemV7 : public MemV7Service {
public:
    // Names of the decode modes, by mode.
    inline static const std::string strMemDecode[3] = {"Norm", "Header", "LastBlock"};

    // Running count of decoded values, in blocks of at least 10000 values
    // (closed on lines of the slowest device, or when a count would overflow).
    class MemCache {
    public:
        MemCache();
        // Block tables, slowest and oldest device back to their start values.
        void vReset();
        // The device wins when its recording cycle is the slowest so far.
        void vSearchSlowestG(const std::string& G, std::uint16_t gIdx, TALVERON::JSON::JSONObject* master);
        // 0: within the limit; 1: oldest block dropped and its stamp written
        // to "$.SERV.STAT.MEAS.LIMT"; -1: over the limit with a single block.
        std::int8_t s8LimitMeasValueCount(TALVERON::Telegram*& tg);
        // A line of the slowest device: the newest block ends just before
        // `stamp`, and a block of more than 9999 values is closed.
        void vBlockStamp(std::uint64_t stamp);
        // A line of device G (instruments below address 90 only).
        void vOldestStamp(const std::string& G, std::uint64_t stamp);
        // One more counted value; a block whose 16-bit count is full is closed first.
        void vCount(std::uint64_t stamp);

        static constexpr std::uint32_t kLimit = 250000;

        std::deque<std::uint64_t> dqTimeStampTab;
        std::deque<std::uint16_t> dqCountTab;
        std::uint32_t u32MeasValuesAll = 0;
        std::string strSlowestG;
        std::string strOldestG;
        std::uint64_t u64OldestTimeStamp;
        std::uint64_t u64SlowestCycle = 0;
    };

    MemV7();
    ~MemV7() override;
    MemV7(const MemV7&) = delete;
    MemV7& operator=(const MemV7&) = delete;

    void vReset() override;
    void vStart(const std::string& G, std::uint16_t gidx, TALVERON::JSON::JSONObject* master) override;
    void vStop(const std::string& G) override;
    void vFlush(const std::string& G, TALVERON::Telegram* result) override;
    void vWaitDecode() override;
    unsigned uDecodeMem(const std::string& G, const std::string& reply, TALVERON::Telegram*& result,
                        std::uint8_t mode, std::uint16_t count) override;
    bool bBusy() override { return bBusyFlag.load(std::memory_order_acquire); }
    std::uint16_t u16SearchOldestTimeStamp() override;
    bool bGetLimitTimestamp(TALVERON::Telegram*& result) override;

    void vMem7Log(const std::string& text, int severity);

    // How long vWaitDecode waits for the decode thread before it gives up.
    static void vSetWaitTimeout(std::uint32_t ms);
    static std::uint32_t u32GetWaitTimeout();

    // Called by the decode thread before each data line of a block; tests
    // use it to make a decode slow. Set it only while no block is handed over.
    void vSetLineHook(std::function<void()> hook) { fnLineHook = std::move(hook); }

    // The value cache. Read or change it on the bus thread only while no
    // block is handed over (after vWaitDecode).
    MemCache mcCache;

private:
    // Intake: line splitting and block checks.
    static bool bGetMemLine(std::string::const_iterator& pos, std::string::const_iterator end, std::string& line,
                            unsigned& length);
    static bool bIsDataLine(const std::string& line);
    unsigned uIntake(const std::string& G, std::string& answer, TALVERON::Telegram* tg, std::uint8_t mode,
                     std::uint16_t idx);
    bool bCheckPartBlock(const std::string& G, std::string& answer);
    bool CheckMemBlock();

    // Decode thread: header and data blocks.
    void vStartThread();
    bool bStopThread(bool bounded);
    void vSetBusy(bool busy);
    void vAwaitHandOver();
    void vAwaitDone(std::chrono::steady_clock::time_point deadline);
    void vDecodeMemThread();
    void vDecodeHandedBlock();
    void vDecodeHeader();
    void vHeaderKeys(const std::string& line, std::vector<std::string>& keys);
    std::string strPointKey(const std::string& field, unsigned column);
    void vDecodeBlock();
    void vDecodeHeldLine(const std::string& held, const std::string& next);

    // One data line (MemV7Line.cpp).
    bool bDecodeLine(std::string& line);
    bool bDecodeDate(const std::string& field);
    bool bDecodeTime(std::string field, const std::string& line, std::uint64_t& stamp, int& row);
    bool bDecodeValue(std::string field, unsigned idx, int row, std::uint64_t stamp);
    void vCheckForMissingM(Json::Value& entry, const std::string& key, int row);

    void vGpio(unsigned line, unsigned value);

    std::map<std::string, std::string> mapBuffer;
    std::map<std::string, std::vector<std::string>> mapPointKeys;
    std::map<std::string, std::string> mapDate;
    std::map<std::string, std::vector<std::string>> mapTimes;
    std::map<std::string, std::uint64_t> mapLastTimeStamp;
    std::map<std::string, Json::Value> mapHeaderJson;
    boost::thread thDecode;
    std::string strCurG;
    TALVERON::Telegram* ptgMem = nullptr;
    std::uint8_t u8DecMode = DECMODE_NORM;
    std::uint16_t u16MemIdx = 0;
    bool bFullBlock = false;
    // The busy flag (bBusy() is its query in the service interface).
    std::atomic<bool> bBusyFlag{false};
    // Wake-ups of the two waits on the flag; the mutex guards no data.
    boost::mutex mtxWake;
    boost::condition_variable cvHanded;
    boost::condition_variable cvDone;
    std::map<std::string, unsigned> mapTaken;
    Json::Value* pjMemEntry = nullptr;
    std::unique_ptr<TALVERON::CommonComTime> pctTime;
    Gpio* pGpio = nullptr;
    std::function<void()> fnLineHook;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
