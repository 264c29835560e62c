#pragma once
// The bus task with its state open to tests, and a sink that keeps copies
// of the telegrams a task or connection emits. The probe is given a port
// and a telegram signal without a bus thread, so jobs and the hand-off run
// on the test's thread.

#include "ComTask.h"

#include "Telegram.h"

#include <mutex>
#include <string>
#include <vector>

namespace vextest {

struct ComTaskProbe : ZELMARK::Fieldlink::ComTask {
    using ComTask::as64Timer;
    using ComTask::bConfigChange;
    using ComTask::bConfigChangeSuppress;
    using ComTask::bProgEvent;
    using ComTask::bQuandrelMode;
    using ComTask::dmMem;
    using ComTask::gList;
    using ComTask::jMaster;
    using ComTask::jRoot;
    using ComTask::monitor;
    using ComTask::tgTelegram;
    using ComTask::u32DeferredJobs;
    using ComTask::u32Jobs;
    using ComTask::u8MeasStatus;
    using ComTask::u8Status;
    using ComTask::bLineAway;
    using ComTask::bTestTransparentMode;
    using ComTask::comTime;
    using ComTask::disp;
    using ComTask::network;
    using ComTask::ptgGetDataDle;
    using ComTask::ptgGetDataIp;
    using ComTask::qndrl;
    using ComTask::vForceGetProg;
    using ComTask::vJobQuanScan;
    using ComTask::vLoadSettings;
    using ComTask::vJobProgValue;
    using ComTask::vRunJob;
    using ComTask::u16TimePublish;
    using ComTask::vJobStatus;
    using ComTask::vJobStart;
    using ComTask::vJobStop;
    using ComTask::vJobMeas;
    using ComTask::vJobSetTime;
    using ComTask::vJobSyncTime;
    using ComTask::vGetMInfos;
    using ComTask::vGetMName;
    using ComTask::bGetMName;
    using ComTask::vDatabaseGetDest;
    using ComTask::bGetProg;
    using ComTask::vJobProgG;
    using ComTask::vJobProgM_;
    using ComTask::vJobProgM_I;
    using ComTask::vJobProgM;
    using ComTask::vJobSensorMenu;
    using ComTask::vJobProgA_;
    using ComTask::vJobProgA;
    using ComTask::vJobMem;
    using ComTask::vJobMemLimit;
    using ComTask::bMemOpen;

    void vLink(ZELMARK::Fieldlink::ComPort* port, TALVERON::type_sigComEventTelegram* signal) {
        ptPort = port;
        ptSigTelegram = signal;
    }
    void vLinkQueue(TALVERON::Fieldlink::SendBufferQueue* queue) { ptQueue = queue; }
};

// Copies of every telegram emitted on a signal; the emitted one is left to
// the emitter. Thread-safe.
class TelegramSink {
public:
    explicit TelegramSink(TALVERON::type_sigComEventTelegram& signal);
    ~TelegramSink();
    TelegramSink(const TelegramSink&) = delete;
    TelegramSink& operator=(const TelegramSink&) = delete;

    std::vector<TALVERON::Telegram> all();
    // Telegrams with a SET or DEL entry of this path, oldest first.
    std::vector<TALVERON::Telegram> touching(const std::string& path);
    // The value the newest SET entry of the path carried (null when none).
    Json::Value lastSet(const std::string& path);
    std::size_t size();
    void clear();

private:
    std::mutex mtx;
    std::vector<TALVERON::Telegram> seen;
    boost::signals2::scoped_connection connection;
};

}  // namespace vextest
