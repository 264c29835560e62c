// Read requests of stored runs: POST /measure, the read job of each client
// token with its thread, which answers the newest queued request with the
// run's extremes and its thinned rows, and the end of the jobs (idle end,
// logout, close, the status check's purge).

#include "JV_DatabaseMeasure.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JV_DatabaseMeasureRequest.h"
#include "JsonText.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <boost/thread/lock_guard.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kMeasureList = "$.MEM.MTAB";
constexpr int kInvalidBody = 1043;
const char* const kInvalidBodyText = "Invalid Request Body";

void vLog(const std::string& text, int severity) { Logger::Instance().Log(text, severity); }

// Set on a read thread: its own status checks only try the request map.
thread_local bool tlsReadThread = false;

// A measure id: a JSON number with an integral value that fits 64 bits
// signed. Texts, booleans and fractions are none.
bool bMeasureId(const Json::Value& value, Database::SQLInt& id) {
    if (!value.isNumeric() || !value.isInt64()) return false;
    id = value.asInt64();
    return true;
}

void vAnswerInvalidBody(ClientRequestResponse& request) {
    if (request.isFinished()) return;
    if (!request.isStarted()) request.startResponse();
    request.sendResponse(
        request.getResponseMessage(kInvalidBody, kInvalidBody, kInvalidBodyText, MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
    request.finishResponse();
}

// The thread a restart replaced: joined once the request map is free again.
struct EndedThread {
    std::unique_ptr<boost::thread> thread;
    ~EndedThread() {
        if (!thread || !thread->joinable()) return;
        try {
            thread->join();
        } catch (std::exception& e) {
            ExceptionLog logged(e, "JV_DatabaseMeasure::sendStoredMeasure() join failed", __FILE__, __LINE__);
        }
    }
};

// "ThreadID: ... PID: ... LWP: ..." of the calling thread; the token is a
// secret and is not logged.
std::string strReadThreadLine(const char* what) { return std::string("MeasureThread ") + what + strThreadIdentity(); }

}  // namespace

// ---- POST /measure

void JV_DatabaseMeasure::measure(type_pClientRequestResponse& request) {
    try {
        Telegram telegram;
        request->dump(0, "JV_DatabaseMeasure Request Received");
        Json::Value body;
        if (JSON::parse(request->getBody(), body) && body.isObject() && body.isMember("INST") &&
            body["INST"].isObject()) {
            telegram.getRootValue() = std::move(body);
        }
        const bool read = !telegram.getInstructionValue(InstGet, kMeasureList).isNull();
        const bool remove = !telegram.getInstructionValue(InstDel, kMeasureList).isNull();
        if (!read && !remove) {
            vLog("JV_DatabaseMeasure: POST /measure refused, neither a read nor a delete", 3);
            vAnswerInvalidBody(*request);
            return;
        }
        if (read) sendStoredMeasure(request, telegram);
        if (remove) deleteStoredMeasure(request, telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::measure() failed");
    }
}

// Under the request map's lock: look-up, creation, start and check, queue
// and wake-up. A thread that ended is joined after the lock.
void JV_DatabaseMeasure::sendStoredMeasure(type_pClientRequestResponse& request, Telegram& telegram) {
    EndedThread ended;
    try {
        request->startResponse();
        const Json::Value value = telegram.getInstructionValue(InstGet, kMeasureList);
        const Json::Value id = value.isObject() ? value["ID"] : Json::Value();
        Database::SQLInt measureId = -1;
        if (!value.isObject() || (!id.isNull() && !bMeasureId(id, measureId))) {
            vLog("JV_DatabaseMeasure: read request refused, \"ID\" is no measure id", 3);
            vAnswerInvalidBody(*request);
            return;
        }
        if (id.isNull() || measureId < 0) {
            request->finishResponse();
            return;
        }
        std::string answer;
        {
            boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
            const std::string& token = request->getRequestToken();
            auto found = measureRequests.find(token);
            if (found == measureRequests.end()) {
                auto job = std::make_unique<JV_DatabaseMeasureRequest>();
                job->token = token;
                job->maxRows = u32MaxReadRows;
                found = measureRequests.emplace(token, job.release()).first;
            }
            JV_DatabaseMeasureRequest& job = *found->second;
            // No thread: new, or its start failed. Ended: it takes no lock
            // any more and is joined after this one.
            if (!job.thread || job.threadState == eStateStopped) {
                ended.thread = std::move(job.thread);
                job.threadState = eStateIdle;
                try {
                    vStartReadThread(job);
                } catch (std::exception&) {
                    job.threadState = eStateStopped;  // the next request starts it again
                    throw;
                }
                if (job.thread->try_join_until(boost::chrono::steady_clock::now())) {
                    answer = request->getResponseMessage(0, 0, "Timeout while starting MeasureThread", MsgTypInfo,
                                                         MsgIconNone, MsgSevDebug, 0);
                }
            }
            JV_DatabaseMeasureRequestContent content;
            content.text = JSON::toText(value, JSON::TextMode::FastWriter);
            job.requestQueue.enQueue(content);
            boost::lock_guard<boost::mutex> wake(job.mtxRequestWake);
            job.requestWake.notify_one();
        }
        if (!answer.empty()) request->sendResponse(answer);
        request->finishResponse();
    } catch (std::exception& e) {
        request->finishResponse();
        VEX_THROW_LOG(e, "JV_DatabaseMeasure::sendStoredMeasure() failed");
    }
}

void JV_DatabaseMeasure::vStartReadThread(JV_DatabaseMeasureRequest& request) {
    JV_DatabaseMeasureRequest* job = &request;
    request.thread = std::make_unique<boost::thread>([this, job] { handleMeasureThread(job); });
}

// ---- the read thread

// A pass that fails outside the answer (open, the queue) sends 950 and
// still waits, so a database that cannot open does not spin the thread.
// Once ended the thread reads nothing of the job: a new thread may already
// run on it.
void JV_DatabaseMeasure::handleMeasureThread(JV_DatabaseMeasureRequest* request) {
    JV_DatabaseMeasureRequest& job = *request;
    tlsReadThread = true;
    vLog(strReadThreadLine("starts "), 2);
    job.waitedMillis = 0;
    job.sendState = JV_DatabaseMeasureRequest::eSendIdle;
    job.threadState = eStateRunning;
    bool wait = false;
    for (;;) {
        try {
            if (wait && !bWaitForReadRequest(job)) break;
            wait = true;
            vServeReadRequest(job);
        } catch (boost::thread_interrupted&) {
            job.sendState = JV_DatabaseMeasureRequest::eSendIdle;
            job.threadState = eStateStopped;
            break;
        } catch (std::exception& e) {
            job.sendState = JV_DatabaseMeasureRequest::eSendIdle;
            vRaiseTelegram(Telegram::generateMsgTelegram(8, 2, 950, 950, "Measure not found", MsgTypDialog,
                                                         MsgIconNone, MsgSevDebug, -1));
            ExceptionLog logged(e, "JV_DatabaseMeasure::handleMeasureThread() failed", __FILE__, __LINE__);
        } catch (...) {
            ErrorInfoException unhandled("Unhandled Exception");
            ExceptionLog logged(unhandled, "JV_DatabaseMeasure::handleMeasureThread() failed", __FILE__, __LINE__);
        }
    }
    vLog(strReadThreadLine("ends "), 2);
}

// Of the requests queued meanwhile only the newest is answered; a newer one
// arriving during the answer stops it.
void JV_DatabaseMeasure::vServeReadRequest(JV_DatabaseMeasureRequest& job) {
    boost::this_thread::interruption_point();
    open();
    job.database = getDatabase();
    job.requestQueue.deQueue(job.content);
    const bool taken = !job.content.text.empty();
    if (taken && job.requestQueue.size() == 0) {
        try {
            vLog("MeasureThread" + job.content.text, 2);
            job.content.json.setRepresentation(job.content.text);
            Database::SQLInt measureId = -1;
            if (!bMeasureId(job.content.json.getValue("ID"), measureId))
                throw std::invalid_argument("\"ID\" is no measure id");
            getElementIDbyMeasureID(measureId, job.elementId);
            job.channels.clear();
            getMeasurePropertybyElementID(job.elementId, 3, job.channels);
            if (job.requestQueue.size() == 0) {
                job.sendState = JV_DatabaseMeasureRequest::eSendValues;
                boost::this_thread::interruption_point();  // a job logged out does not check the database
                vCheckCycleNow();
                checkStatus();
                job.sendMinMaxValues();
            }
            if (job.requestQueue.size() == 0) {
                job.sendState = JV_DatabaseMeasureRequest::eSendValues;
                job.sendMeasureGraph();
            }
            job.sendState = JV_DatabaseMeasureRequest::eSendIdle;
            boost::this_thread::interruption_point();
            vCheckCycleNow();
            checkStatus();
        } catch (boost::thread_interrupted&) {
            throw;
        } catch (std::exception& e) {
            job.sendState = JV_DatabaseMeasureRequest::eSendIdle;
            ExceptionLog logged(e, "JV_DatabaseMeasure::handleMeasureThread() request failed", __FILE__, __LINE__);
            vRaiseTelegram(Telegram::generateMsgTelegram(2, 34, 1011, 1011, "Measure not loaded", MsgTypInfo,
                                                         MsgIconNone, MsgSevDebug, -1));
        }
    }
    job.content.text.clear();
    job.content.json.getRootValue() = Json::Value();
}

// The queue is looked at under the wake mutex, so a request queued just
// before the wait still wakes it. The thread ends only under the request
// map's lock with nothing queued: a request queued then finds it ended and
// starts a new thread.
bool JV_DatabaseMeasure::bWaitForReadRequest(JV_DatabaseMeasureRequest& job) {
    boost::this_thread::interruption_point();
    if (job.requestQueue.size() != 0) {
        job.waitedMillis = 0;
        return true;
    }
    const std::uint32_t waitMillis = u32ReadWaitMillis;
    {
        boost::unique_lock<boost::mutex> lock(job.mtxRequestWake);
        if (job.requestQueue.size() == 0) job.requestWake.wait_for(lock, boost::chrono::milliseconds(waitMillis));
    }
    job.waitedMillis += waitMillis;
    if (job.waitedMillis < u32ReadWaitCount * waitMillis) return true;
    boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
    if (job.requestQueue.size() != 0) {
        job.waitedMillis = 0;
        return true;
    }
    job.sendState = JV_DatabaseMeasureRequest::eSendIdle;
    job.threadState = eStateStopped;
    return false;
}

// ---- end of the jobs: removed under the map's lock, destroyed (their
// threads joined) outside it, since a read thread may wait for that lock.

void JV_DatabaseMeasure::interruptMeasureThread(std::string& token) {
    std::unique_ptr<JV_DatabaseMeasureRequest> job;
    {
        boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
        auto found = measureRequests.find(token);
        if (found == measureRequests.end()) return;
        job.reset(found->second);
        if (job->thread) job->thread->interrupt();  // before the map looks empty to its status checks
        measureRequests.erase(found);
    }
}

void JV_DatabaseMeasure::vEndReadRequests() {
    std::vector<std::unique_ptr<JV_DatabaseMeasureRequest>> jobs;
    {
        boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
        for (auto it = measureRequests.begin(); it != measureRequests.end();) {
            const bool own = it->second->thread && it->second->thread->get_id() == boost::this_thread::get_id();
            if (own) {
                ++it;
                continue;
            }
            jobs.emplace_back(it->second);
            it = measureRequests.erase(it);
        }
    }
}

bool JV_DatabaseMeasure::bNoReadRequests() {
    boost::lock_guard<boost::mutex> lock(mtxMeasureRequests);
    return measureRequests.empty();
}

// Part of the full status check. A read thread running it only tries the
// map (skipped when busy); others wait for it. An ended job's thread has
// left its loop under the map's lock and takes no lock after it, so it is
// joined here at once.
void JV_DatabaseMeasure::vPurgeReadRequests() {
    std::vector<std::unique_ptr<JV_DatabaseMeasureRequest>> ended;
    bool sending = false;
    {
        boost::unique_lock<boost::mutex> lock(mtxMeasureRequests, boost::defer_lock);
        if (!tlsReadThread) {
            lock.lock();
        } else if (!lock.try_lock()) {
            return;
        }
        for (auto it = measureRequests.begin(); it != measureRequests.end();) {
            if (it->second->threadState == eStateStopped) {
                ended.emplace_back(it->second);
                it = measureRequests.erase(it);
                continue;
            }
            sending = sending || it->second->sendState == JV_DatabaseMeasureRequest::eSendValues;
            ++it;
        }
    }
    if (sending) vSendProgressMessage(958, "Send Measure Values");
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
