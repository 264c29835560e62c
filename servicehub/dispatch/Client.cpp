#include "Client.h"

#include "ExceptionLog.h"
#include "Logger.h"

#include <chrono>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

Client::Client(Connection* connection) : ptConnection(connection) { telegrams.setMaxSize(kTelegramQueueLimit); }

// A derived client stops first: the thread calls its handlers.
Client::~Client() {
    try {
        stop();
    } catch (...) {
        ExceptionLog dropped("Client::~Client() failed", __FILE__, __LINE__);
    }
}

void Client::start() {
    std::lock_guard<std::mutex> lock(mtx);
    if (worker.joinable() || bStop) return;
    iState = kStateRunning;
    worker = std::thread([this] { handleClientThread(); });
}

void Client::requestEnd() {
    {
        std::lock_guard<std::mutex> lock(mtx);
        bStop = true;
    }
    cvWake.notify_all();
}

void Client::stop() {
    requestEnd();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    vAnswerLeftovers();
}

void Client::requestReceived(type_pClientRequestResponse& request) {
    if (!request) return;
    uIdleSeconds = 0;
    request->setConnection(ptConnection);
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (!bStop) {
            requests.enQueue(request);
            if (!request) {
                cvWake.notify_all();
                return;
            }
        }
    }
    // The thread has ended or is ending: nobody will handle it.
    vAnswerError(*request, 1042, "No Answer");
}

// While the read measure id is unset, device telegrams pass and others only
// when they belong to no stored measurement (third word 0); once it is set,
// device telegrams pass only with third word 0 and others always.
bool Client::bPassesReadFilter(const Telegram& telegram) const {
    const bool fromDevice = telegram.sdwFirstWord == 1;
    const bool live = telegram.sdwThirdWord == 0;
    if (llReadMeasureId == -1) return fromDevice || live;
    return !fromDevice || live;
}

void Client::telegramReceived(Connection* /*connection*/, type_pTelegram& telegram) {
    if (!telegram || iState != kStateRunning) return;
    if (telegram->sdwLevel < iLevel || !bPassesReadFilter(*telegram)) return;
    type_pTelegram copy = std::make_unique<Telegram>(*telegram);
    copy->sdwThirdWord = 0;
    copy->sdwLevel = 20;
    if (telegrams.enQueue(copy)) return;
    Logger::Instance().Log("Client ends TelegramQueue to Big", 3);
    int running = kStateRunning;
    iState.compare_exchange_strong(running, kStateEnded);
    requestEnd();
}

std::string Client::getToken() const {
    std::lock_guard<std::mutex> lock(mtx);
    return strToken;
}

bool Client::bWaitForRequest() {
    std::unique_lock<std::mutex> lock(mtx);
    cvWake.wait_for(lock, std::chrono::milliseconds(kWaitMillis), [this] { return bStop || requests.size() > 0; });
    return !bStop;
}

void Client::handleClientThread() {
    try {
        while (bWaitForRequest()) {
            type_pClientRequestResponse request;
            while (!bStop && requests.deQueue(request)) {
                vHandleOne(request);
                request.reset();
            }
        }
    } catch (std::exception& e) {
        ExceptionLog logged(e, "Client::handleClientThread() failed", __FILE__, __LINE__);
    } catch (...) {
        ExceptionLog logged("Client::handleClientThread() failed", __FILE__, __LINE__);
    }
    requestEnd();
    int running = kStateRunning;
    iState.compare_exchange_strong(running, kStateEnded);
    vAnswerLeftovers();
    vClientEnded();
}

// Every request leaves answered: a failing handler's with an error, a
// silent one's with "No Answer".
void Client::vHandleOne(type_pClientRequestResponse& request) {
    try {
        handleRequest(request);
    } catch (std::exception& e) {
        ExceptionLog logged(e, "JV_Client::handleClientThread() failed", __FILE__, __LINE__);
        if (request) vAnswerError(*request, 0, "Internal Error (Clientprocessing)");
    } catch (...) {
        ExceptionLog logged("JV_Client::handleClientThread() failed", __FILE__, __LINE__);
        if (request) vAnswerError(*request, 0, "Unhandled Error (Clientprocessing)");
    }
    if (request) vAnswerError(*request, 1042, "No Answer");
}

void Client::vAnswerLeftovers() {
    type_pClientRequestResponse request;
    while (requests.deQueue(request)) {
        if (request) vAnswerError(*request, 1042, "No Answer");
        request.reset();
    }
}

void Client::vClientEnded() {}

void Client::vAnswerError(ClientRequestResponse& request, int number, const std::string& text) {
    if (request.isFinished()) return;
    if (!request.isStarted()) request.startResponse();
    request.sendResponse(request.getResponseMessage(number, number, text, MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
    request.finishResponse();
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
