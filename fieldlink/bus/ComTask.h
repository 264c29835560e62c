#pragma once
// The bus master of one instrument link. Its one thread, the bus thread
// (vMain), searches the bus for instruments, runs the timed polling jobs and
// the queued requests, and hands every result on as a telegram on the
// connection's telegram signal.
//
// Files: ComTask.cpp the core (state, timers, master JSON, start and stop);
// ComTaskMain.cpp the bus thread's body; ComTaskTelegram.cpp the telegram
// slot and the hand-off; ComTaskGeraete.cpp and ComTaskDynMem.cpp the
// instrument list and the read-out intervals; ComTaskSearch.cpp the search
// and the init job; ComTaskError.cpp the no-answer check, the ready mark and
// the supply data; ComTaskPoll.cpp the polling jobs; ComTaskProg.cpp the
// settings reads; ComTaskMem.cpp the memory read-out; ComTaskRequest.cpp
// the queued requests and their dispatch, ComTaskRequestG.cpp the instrument, data-logger and supply requests,
// ComTaskRequestBox.cpp the box settings; ComTaskNetWork.cpp the network
// file and the settings reports; ComTaskTransparent.cpp the hand-overs of
// the line and the Quandrel scan.
//
// Threads: everything runs on the bus thread except vSetMasterJson, vInit,
// vStop (the request side's threads) and vSetProgEvent (the sender's
// thread). The job word and the status are atomics; the request flag is
// set with job bit 0x800 under the task mutex. A master JSON handed over
// while the bus thread runs waits for it: the thread takes the copy at the
// top of each pass, so the task's copy and the telegram slot are only ever
// changed on the bus thread then.

#include "ComPort.h"
#include "Disp.h"
#include "JSONObject.h"
#include "SendBufferQueue.h"
#include "Telegram.h"
#include "VexoraG.h"
#include "board/Monitor.h"

#include "CommonComTime.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <json/value.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

class Alarm;
class Gpio;

class ComTask {
public:
    enum STATUS : std::uint8_t {
        STAT_STOP = 0,
        STAT_JINIT = 1,
        STAT_INIT = 2,
        STAT_SEARCH = 3,
        STAT_READY = 4,
        STAT_RUN = 5,
        STAT_MEM = 6
    };
    enum MEASSTATUS : std::uint8_t { MEAS_STOPPED = 0, MEAS_STARTING = 1, MEAS_STARTED = 2, MEAS_STOPPING = 3 };
    enum TIMER : unsigned {
        TMR_STATUS = 0,
        TMR_SYNCTIME = 1,
        TMR_MEAS = 2,
        TMR_MEM = 3,
        TMR_PROGM = 4,
        TMR_PROGA = 5,
        TMR_PROGG = 6,
        TMR_SENSM = 7,
        TMR_DISP = 8,
        TMR_STARTSTOP = 9,
        TMR_COUNT = 10
    };

    inline static const std::string strStatus[7] = {"STOP", "JINIT", "INIT", "SEARCH", "READY", "RUN", "MEM"};
    inline static const std::string strMeasStatus[4] = {"STOPPED", "STARTING", "STARTED", "STOPPING"};

    static constexpr std::uint32_t JOB_PROGVALUE = 0x800;  // queued requests
    static constexpr std::uint32_t CONFIG_BITS = 0x7f0000;
    static constexpr std::uint32_t JOB_BITS = 0x7fffff;
    static constexpr std::uint32_t ERROR_BITS = 0xff800000;
    static constexpr std::uint32_t NO_ANSWER = 0x1000000;
    static constexpr std::uint16_t NO_INSTRUMENT = 255;  // gidx of a telegram of no instrument
    static constexpr std::uint16_t SLOTS = 100;

    // The telegram slot: the one telegram a job is about to hand on, and the
    // number of the last emitted one.
    class TGramm {
    public:
        TGramm& operator=(TALVERON::Telegram* telegram);
        TALVERON::Telegram* tpGet();
        // The caller owns the telegram; the slot is empty afterwards.
        TALVERON::Telegram* tpTransfer();
        bool bEmpty() const { return !ptTelegram; }
        void dump(const std::string& heading);
        // Number for the next emitted telegram (0 after 2147483647).
        std::int32_t s32NextCount();
        std::int32_t s32Count() const { return s32Counter; }
        void vSetCount(std::int32_t count) { s32Counter = count; }

    private:
        std::unique_ptr<TALVERON::Telegram> ptTelegram;
        std::int32_t s32Counter = 0;
    };

    // The instruments on the bus: 100 slots, each empty or owning one
    // instrument object, with the indices the jobs walk it with. Bus thread
    // only, except vInterruptAll, which other threads call: slot changes and
    // that walk are serialised by the list lock.
    class Geraete {
    public:
        Geraete();
        ~Geraete();
        Geraete(const Geraete&) = delete;
        Geraete& operator=(const Geraete&) = delete;

        // A new inactive instrument in slot idx; the highest index follows.
        void vNew(std::uint16_t idx);
        // Empties slot idx (the object is deleted).
        void vReset(std::uint16_t idx);
        // Empties slots 0 to the highest index (at most 99).
        void vDeleteAll();
        // The slot; ErrorInfoException for an empty slot, an index above the
        // highest one or from 100 on.
        std::unique_ptr<VexoraG>& operator[](unsigned idx);
        // The instrument in slot idx, or null (no throw).
        VexoraG* ptAt(unsigned idx) const;
        bool bActive(unsigned idx) const;
        // ORs the konfig flag word of the first instrument with a
        // configuration bit into jobs; false when none has one.
        bool bConfigchange(std::uint32_t& jobs);
        // Moves the akku instruments in front of the RTAs.
        void SwapRTA(unsigned short rtaIdx, unsigned short akkuIdx);
        // Interrupts (or clears the interrupt of) every active instrument;
        // any thread. An instrument that has just been deactivated is skipped.
        void vInterruptAll(bool interrupt);
        // One past the last slot a walk visits.
        unsigned uWalkEnd() const;
        void vGLog(const std::string& text, int severity);

        // The master JSON node of slot idx: "$.DATA.G[n]" or "$.DATA.RTA[n]".
        void vSetNode(std::uint16_t idx, std::uint16_t index, bool rta);
        std::string strNodePath(std::uint16_t idx) const;

        std::uint16_t u16Count = 0;    // number of instruments
        std::uint16_t u16LoopIdx = 0;  // where the polling jobs are
        std::atomic<std::uint16_t> u16GIdxMax{0};
        std::uint16_t u16MemIdx = 0;     // read-out index
        std::uint16_t u16GPrgIdx = 100;  // instrument of a running programming request; 100 none
        std::uint16_t u16ErrIdx = 100;   // error-poll index; 100 none
        std::uint16_t u16TgIdx = 0;      // instrument of the telegram being handed on

    private:
        struct Node {
            std::uint16_t index = 0;
            bool rta = false;
        };
        mutable std::mutex mtx;  // slot changes and walks from other threads
        std::array<std::unique_ptr<VexoraG>, SLOTS> cGList;
        std::array<Node, SLOTS> nodes;
    };

    // Memory read-out interval per instrument (100 ms steps, 0 to 30000 ms)
    // and the shortest in use, the period of the read-out timer.
    class DynMem {
    public:
        DynMem();
        void vResetMemTime();
        void vSetMemTimeCount(std::uint16_t n) { u16Count = n; }
        std::uint16_t u16GetMemTime(std::uint16_t idx) const { return au16Time[idx]; }
        std::uint16_t u16GetMemTimerTime() const { return u16TimerTime; }
        std::uint16_t u16GetMemTimeCount() const { return u16Count; }
        void vSearchMin();
        bool bIncMemTime(std::uint16_t idx);
        bool bDecMemTime(std::uint16_t idx);
        void vDMLog(const std::string& text, int severity);

    private:
        std::array<std::uint16_t, SLOTS> au16Time{};
        std::uint16_t u16TimerTime = 100;
        std::uint16_t u16Count = SLOTS;
    };

    // The box's wired network settings and the networkd file that holds
    // them. The file is read once at start; a new one is written to a
    // private temporary file and put in place by "sudo cp" through the
    // command runner. Sections and keys the box does not manage are kept.
    class NetWork {
    public:
        inline static const std::string strDefaultFolder = "/etc/systemd/network/";
        inline static const std::string strDefaultFile = "wired-dhcp.network";

        void vSetDhcp(bool dhcp) { bDhcp = dhcp; }
        bool bGetDhcp() const { return bDhcp; }
        void vSetIp(std::string& ip) { strIp = ip; }
        void vSetNetMask(std::string& mask) { strNetMask = mask; }
        void vSetGateway(std::string& gateway) { strGateway = gateway; }
        const std::string& strGetIp() const { return strIp; }
        const std::string& strGetNetMask() const { return strNetMask; }
        const std::string& strGetGateway() const { return strGateway; }
        // Where the file lives (folder ends with "/") and where its new text
        // is written first.
        void vSetLocation(const std::string& folder, const std::string& file);
        void vSetTempFolder(const std::string& folder) { strTempFolder = folder; }
        std::string strFilePath() const { return strFolder + strFile; }

        // Reads, decodes and reports the file (destination 0); the caller owns it.
        TALVERON::Telegram* ptInit();
        // The whole file; empty when it cannot be read.
        void vReadNetWork(std::string& text);
        void vDecodeNetWork(std::string& text);
        void vEncodeNetWork(std::string& text);
        // Throw ExceptionLog when the file cannot be written or put in place,
        // or when the restart of systemd-networkd fails.
        void vSave();
        void vApply();
        static unsigned u32MaskstringTol(std::string& mask);
        static unsigned u32lToMask(unsigned long n);
        void vNWLog(const std::string& text, int severity);

    private:
        bool bDhcp = false;
        std::string strHead;      // the file in front of its "[Network]" line
        std::string strIp;
        std::string strNetMask;
        std::string strGateway;
        std::string strKept;      // the unmanaged lines of the [Network] section
        std::string strTail;      // the sections after it
        std::string strFolder = strDefaultFolder;
        std::string strFile = strDefaultFile;
        std::string strTempFolder = "/tmp/";
    };

    // The transparent mode's outside programs, started and stopped through
    // systemctl and killall by the command runner.
    class QndrlChild {
    public:
        inline static const std::string sTranspMode = "transparent-mode.service";
        inline static const std::string sQdMode = "protocol-V7.service";
        QndrlChild() = default;
        ~QndrlChild();
        QndrlChild(const QndrlChild&) = delete;
        QndrlChild& operator=(const QndrlChild&) = delete;
        bool bCheckTranspMode() const { return bTranspMode; }
        void vKill();
        bool bStartService(const std::string& unit);
        bool bStartProtocolV7();
        bool bStartTransMode();
        void vQDLog(const std::string& text, int severity);

        bool bStartTransp = false;  // asked for by the INI at start

    private:
        bool bTranspMode = false;
        bool bStarted = false;  // a service was started: the destructor kills
    };

    // The task's own copy of the master JSON.
    class myMaster : public TALVERON::JSON::JSONObject {
    public:
        ~myMaster() override;
    };

    ComTask();
    ComTask(const ComTask&) = delete;
    ComTask& operator=(const ComTask&) = delete;
    virtual ~ComTask();

    // Takes a copy of the document (the pointer is kept for the lookups
    // that read the caller's document); status JINIT. Throws for a version
    // text with a part that is not a number.
    virtual void vSetMasterJson(TALVERON::JSON::JSONObject* master);
    // Stores the link and starts the bus thread, once a master JSON was
    // handed over and no bus thread runs.
    virtual void vInit(ComPort* pcp, TALVERON::Fieldlink::SendBufferQueue* queue,
                       TALVERON::type_sigComEventTelegram* signal);
    // Interrupts the instruments and the bus thread, waits at most 5 s for
    // it, then stops the board monitor (once the thread has ended).
    virtual void vStop();
    // A request was queued: request flag and job bit 0x800.
    virtual void vSetProgEvent();
    virtual void vMain();

    std::uint8_t u8GetStatus() const { return u8Status.load(); }
    // True from vInit's start of the bus thread until its body has ended.
    bool bBusThreadRunning() const { return bBusRunning.load(); }
    const std::string& strGetVersion() const { return strVersion; }

    // Nanoseconds to sleep after a pass that took `elapsed`; fires the due timers.
    std::uint64_t U64Timer(boost::posix_time::time_duration& elapsed);
    void vResetTimer(TIMER t) { as64Timer[t] = 0; }
    void vCTLog(const std::string& text, int severity);

    // Hand-off of the telegram slot (gidx 255: no instrument).
    std::uint32_t uiSetTelegram(std::uint16_t gidx);
    void vSetTelegram(std::uint16_t gidx) { uiSetTelegram(gidx); }
    void vSetMsgTelegram(TALVERON::type_pTelegram& message);

    void vCheckError(unsigned int word);
    void vSetServerStatus();
    void vCheckSVData();

    std::uint8_t u8SearchG();
    void vJobInit();

protected:
    // ---- Core ----
    void vSetProgInterruption();
    void vClearProgInterruption();
    void vApplyMaster(Json::Value& root);
    bool bTakePendingMaster();
    void vCheckVersion(const Json::Value& root);
    bool bTimerFires(TIMER t, std::int64_t periodMs, std::uint32_t bits, const char* name);
    void vSetJobs(std::uint32_t bits) { u32Jobs.fetch_or(bits); }
    void vClearJobs(std::uint32_t bits) { u32Jobs.fetch_and(~bits); }
    bool bJob(std::uint32_t bits) const { return (u32Jobs.load() & bits) != 0; }
    // A new SET telegram (words 1, destination, 0, 20) put into the slot.
    TALVERON::Telegram* ptgNewSetTelegram(int destination);
    void vStopMonitor();
    // Read access to the task's copy (no member is made).
    const Json::Value& jRoot() const { return static_cast<const TALVERON::JSON::JSONObject&>(jMaster).getRootValue(); }
    // A member of an object, null for anything else.
    static const Json::Value& jAt(const Json::Value& value, const char* key) {
        return value.isObject() ? value[key] : Json::Value::nullSingleton();
    }
    // The text of an exception, with the cause an ExceptionLog wraps.
    static std::string strReason(const std::exception& e);

    // ---- Bus thread (ComTaskMain.cpp) ----
    void vStartUp();
    void vReadSerial();
    void vFeedDisplayAtStart();
    void vSearch();
    void vRunLoop();
    void vLoopPass(std::uint8_t& slot);
    void vSlot(std::uint8_t& slot);
    void vStepP();
    void vPollError();
    void vDisplayTick();
    void vSleepPass(std::chrono::steady_clock::time_point& last);
    void vHandOnDisplayTelegram(TALVERON::type_pTelegram telegram);
    void vEndThread();
    // Runs one job; an exception from it is logged, its bits are cleared and
    // the loop index is put back, and the bus thread goes on.
    void vRunJob(const char* name, std::uint32_t bits, const std::function<void()>& job);
    // One instrument's share of a job, with the same containment.
    bool bServe(unsigned idx, const char* job, const std::function<void()>& work);

    // ---- Search (ComTaskSearch.cpp) ----
    struct SearchState;
    void vProbe(SearchState& s);
    void vEndPhase(SearchState& s);
    void vEndSearch(SearchState& s);
    static void vBeginAkku(SearchState& s);

    // ---- Jobs (ComTaskPoll.cpp, ComTaskProg.cpp, ComTaskMem.cpp, ComTaskRequest*.cpp, ComTaskTransparent.cpp) ----
    void vJobStatus();
    void vJobStart();
    void vJobStop();
    void vJobMeas();
    void vJobSetTime();
    void vJobSyncTime();
    void vJobProgValue();
    void vJobQuanScan();
    // ---- Requests (ComTaskRequest*.cpp) ----
    // One request entry being served, with what a refusal must undo.
    struct ProgEntry {
        std::string strPath;  // as received
        Json::Value jValue;
        std::string strRest;  // the path after the keys cut so far
        std::string strAutPath;
        std::uint32_t u32Aut = 0;
        Json::Value jAutFound;  // the word as found
        bool bLocked = false;   // lock sent, final unlock due
        bool bJobsSaved = false;
        std::uint32_t u32SavedJobs = 0;
        bool bLoopSaved = false;
        std::uint16_t u16SavedLoop = 0;
    };
    void vServeRequest(TALVERON::Telegram& request);
    void vProgEntry(ProgEntry& e);
    void vUndoEntry(ProgEntry& e);
    void vProgServ(ProgEntry& e);
    void vProgMem(ProgEntry& e);
    void vProgG(ProgEntry& e);
    void vProgDle(ProgEntry& e);
    void vProgDleAll(ProgEntry& e, const std::string& key);
    void vProgRefresh(ProgEntry& e, bool withLog);
    void vProgSv(ProgEntry& e);
    void vProgIni(ProgEntry& e);
    void vProgIniTr(ProgEntry& e);
    void vProgIp(ProgEntry& e);
    void vProgIpApply(ProgEntry& e);
    void vLock(ProgEntry& e);
    void vSendUnlock(ProgEntry& e);
    void vUnlock(ProgEntry& e);
    std::uint32_t u32ProgStep(VexoraG& g, TALVERON::Telegram& request, PROGTASKS task, int destination,
                              std::uint16_t gidx);
    void vReadBackProg();
    void vSendEntries(int destination, const std::vector<std::pair<std::string, Json::Value>>& entries);
    void vSendMessage(int number, const std::string& text, TALVERON::MsgTyp typ);
    bool bLineHandedOver() const { return bLineAway || qndrl.bCheckTranspMode(); }
    TALVERON::Telegram* ptgGetDataDle();
    TALVERON::Telegram* ptgGetDataIp();
    void vTransparentHandOver();
    void vUpdateHandOver();
    void vWaitDisplayData();
    void vJobMem();
    void vJobMemLimit();
    bool bGetProg();
    void vForceGetProg();
    void vJobProgG();
    void vJobProgM_();
    void vJobProgM_I();
    void vJobProgM();
    void vJobSensorMenu();
    void vJobProgA_();
    void vJobProgA();
    // The walk the programming-data jobs share: every active instrument is
    // asked for `task` and its telegram handed on.
    void vProgWalk(std::uint32_t task, unsigned char m_, unsigned char m);
    // ---- Polling jobs (ComTaskPoll.cpp) ----
    // Every active instrument once, up to as many as there are instruments.
    void vForEachActive(const char* job, const std::function<void(unsigned, VexoraG&)>& work);
    void vPark(VexoraG& g, unsigned char m_, unsigned char m, TASKS task);
    void vStatusOutcome(unsigned started, unsigned stopped);
    void vAllStarted();
    void vAllStopped();
    void vPublishStartStop(const char* label, int id, const char* state, bool stopTime);
    void vStartStopTimeout();
    void vReadMeasured(std::uint16_t i, VexoraG& g);
    std::uint16_t u16TimePublish = 0;  // publish the box time at the next sync
    // ---- Lookups in the master JSON (ComTaskProg.cpp) ----
    void vGetMInfos(Json::Value& adr, Json::Value& dim, Json::Value& kb);
    void vGetMName(Json::Value& name);
    void vDatabaseGetDest(unsigned int n, std::string& dest);
    // ---- Programming-data reads (ComTaskProg.cpp) ----
    void vProgWalkWith(std::uint32_t task, bool announce, const std::function<void(unsigned, VexoraG&)>& read);
    bool bLaterActive(unsigned i) const;
    void vReadAkku();
    void vReadInputs(unsigned i, VexoraG& g);
    static bool bConnectorNumber(const std::string& address, unsigned& number);
    void vChannelTable(std::uint16_t i);
    // ---- Memory read-out (ComTaskMem.cpp) ----
    std::uint16_t u16BlockLimit(const VexoraG& g) const;
    void vMemStart();
    std::uint16_t u16OldestInstrument();
    void vMemPass();
    void vMemRead(std::uint16_t i, VexoraG& g, VexoraG* gOldest, unsigned& busy);
    void vMemEnd();
    bool bMemOpen = false;  // the databases were told a measurement started
    bool bGetMName(std::string& ext, std::string& shortName);
    void vLoadSettings();
    bool bTestTransparentMode();

    // ---- State ----
    std::atomic<std::uint8_t> u8Status{STAT_STOP};
    std::atomic<std::uint8_t> u8MeasStatus{MEAS_STOPPED};
    std::atomic<std::uint32_t> u32Jobs{0};
    std::atomic<bool> bProgEvent{false};  // request pending
    boost::mutex mtxTask;                 // request flag with job bit 0x800
    bool bConfigChange = false;
    bool bConfigChangeSuppress = false;
    bool bQuandrelMode = false;
    bool bLineAway = false;  // the line is handed to the PC software
    std::uint32_t u32LastMonStatus = 0;  // the monitor status seen last
    std::uint32_t u32DeferredJobs = 0;
    std::array<std::int64_t, TMR_COUNT> as64Timer{};

    ComPort* ptPort = nullptr;
    TALVERON::Fieldlink::SendBufferQueue* ptQueue = nullptr;
    TALVERON::type_sigComEventTelegram* ptSigTelegram = nullptr;

    std::atomic<TALVERON::JSON::JSONObject*> ptMasterDoc{nullptr};
    std::string strVersion;
    std::string strSerial;

    TGramm tgTelegram;
    DynMem dmMem;
    Geraete gList;
    Disp disp;
    Monitor monitor;
    QndrlChild qndrl;
    NetWork network;
    TALVERON::CommonComTime comTime;
    myMaster jMaster;

    Alarm* ptAlarm = nullptr;
    Gpio* ptGpio = nullptr;

    // The hand-over of a master JSON against the bus thread's start and end.
    std::mutex mtxMaster;
    bool bHaveMaster = false;     // a master JSON was handed over
    bool bMasterPending = false;  // a copy waits for the bus thread
    Json::Value jPendingMaster;
    Json::Value jTemplateNode;  // the instrument node template last seen
    std::atomic<bool> bBusRunning{false};
    boost::thread thBus;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
