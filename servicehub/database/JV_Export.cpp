// The export service: configuration, the POST /export requests and the
// start of the export thread, progress messages, the parser output written
// to the export file, the USB slot and the logging helpers.

#include "JV_Export.h"

#include "ClientRequestResponse.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonMember.h"
#include "Logger.h"
#include "Singleton.h"
#include "USBStatus.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/locale/encoding.hpp>
#include <boost/thread/lock_guard.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kExportList = "$.EXP.MTAB";
const char* const kExportStatus = "$.EXP.STAS";
constexpr int kFirstWord = 8;
constexpr int kToClients = Telegram::kDestClients;
constexpr int kToMasterAndClients = Telegram::kDestMaster | Telegram::kDestClients;
constexpr int kToLogAndClients = Telegram::kDestSystemLog | Telegram::kDestClients;
constexpr int kInvalidBody = 1043;

using JSON::member;

// An id of the request is absent or a JSON integer; a text, a fraction or
// anything else would reach a template or a path query as it stands.
bool bIdAcceptable(const Json::Value& id) {
    return id.isNull() || id.type() == Json::intValue || id.type() == Json::uintValue;
}

bool bAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Character sets in which a text of ASCII characters is not the same bytes.
bool bWideCharset(const std::string& name) {
    const std::string upper = boost::algorithm::to_upper_copy(name);
    return boost::algorithm::starts_with(upper, "UTF-16") || boost::algorithm::starts_with(upper, "UTF-32") ||
           boost::algorithm::starts_with(upper, "UCS");
}

bool bUtf8(const std::string& name) {
    const std::string upper = boost::algorithm::to_upper_copy(name);
    return upper.empty() || upper == "UTF-8" || upper == "UTF8";
}

}  // namespace

JV_Export::JV_Export() : usbWatcher(Singleton<USBStatus>::getInstance()) {
    strConnectionName = "Export";
    usbConnection = usbWatcher->sigUSBStatus.connect([this](std::string path, int state) { usbStatus(path, state); });
}

// No watcher call and no export thread may reach what goes here: the
// watcher is let go only once both have ended.
JV_Export::~JV_Export() {
    try {
        usbConnection.disconnect();
        {
            std::lock_guard<std::mutex> lock(mtxUsbStatus);
            bUsbDetached = true;
        }
        stopExport();
        close();
        if (usbWatcher != nullptr) Singleton<USBStatus>::releaseInstance();
        usbWatcher = nullptr;
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_Export::~JV_Export() failed", __FILE__, __LINE__);
    }
}

void JV_Export::open() {
    try {
        const Json::Value list = destinationList();
        if (list.isArray()) {
            for (const Json::Value& destination : list) {
                if (!bUsbDestination(destination)) continue;
                usbWatcher->addUSBPath(member(destination, "DEMO").asString(), member(destination, "DEPA").asString());
            }
        }
        try {
            sendAllExports();
        } catch (...) {
        }
        try {
            checkStatus();
        } catch (...) {
        }
        vSendExportStatus("1");
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::open() failed");
    }
}

void JV_Export::close() {
    try {
        boost::lock_guard<boost::mutex> lock(mtxExportThread);
        if (!exportThread || exportState.load() == eStateRunning) return;
        vJoinExportThread(true);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::close() failed");
    }
}

bool JV_Export::isOpen() { return true; }

void JV_Export::reOpen() {
    try {
        close();
        open();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::reOpen() failed");
    }
}

// The document is not kept: later lookups go through the requesting
// client's connection.
void JV_Export::setMasterJSON(JSON::JSONObject* master) {
    try {
        Json::Value copy;
        if (master != nullptr) {
            std::lock_guard<std::mutex> lock(master->getMutex());
            const JSON::JSONObject& document = *master;
            copy = member(member(document.getRootValue(), "EXP"), "DEST");
        }
        if (!copy.isArray()) copy = Json::Value();
        {
            std::lock_guard<std::mutex> lock(mtxDestinations);
            destinations = copy;
        }
        if (copy.isNull()) {
            strErrorText = "No Destination available";
            throw ErrorInfoException(strErrorText);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::setMasterJSON() failed");
    }
}

bool JV_Export::checkStatus() {
    try {
        const std::uint32_t tick = progressTick.load();
        if (tick < progressTicks.load()) {
            progressTick = tick + 1;
            return false;
        }
        progressTick = 0;
        if (exportState.load() == eStateRunning) sendMeasureProgress();
        return false;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::checkStatus() failed");
    }
}

void JV_Export::telegramReceived(Connection*, type_pTelegram&) {}

void JV_Export::measureExport(type_pClientRequestResponse& request) {
    try {
        Telegram telegram;
        request->dump(0, "JV_Export Request Received");
        std::string body = request->getBody();
        telegram.setRepresentation(body);
        bool handled = false;
        if (!telegram.getInstructionValue(InstGet, kExportList).isNull()) {
            exportMeasure(request, telegram);
            handled = true;
        }
        if (!telegram.getInstructionValue(InstDel, kExportList).isNull()) {
            deleteExportMeasure(request, telegram);
        } else if (!handled) {
            request->startResponse();
            request->sendResponse(request->getResponseMessage(0, 0, "Invalid Instruction ExportMeasure", MsgTypInfo,
                                                              MsgIconNone, MsgSevDebug, 0));
            request->finishResponse();
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::measureExport() failed");
    }
}

// One start at a time (mtxExportThread), and the state moves to running by
// a compare-and-swap before any thread exists, so no second start can pass
// the check. The answer waits until the run passed its start checks or
// ended, so a run that fails at once is answered with its own message.
void JV_Export::exportMeasure(type_pClientRequestResponse& request, Telegram& requestTelegram) {
    try {
        request->startResponse();
        const Json::Value value = requestTelegram.getInstructionValue(InstGet, kExportList);
        if (!bIdAcceptable(member(member(value, "MTAB"), "ID")) || !bIdAcceptable(member(member(value, "DEST"), "ID"))) {
            vELog("start refused, an id is not an integer", 3);
            request->sendResponse(request->getResponseMessage(kInvalidBody, kInvalidBody, "Invalid Request Body",
                                                              MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
            request->finishResponse();
            return;
        }
        Connection* connection = request->getConnection();
        if (connection == nullptr) throw ErrorInfoException("JV_Export::exportMeasure: no connection");
        {
            boost::lock_guard<boost::mutex> lock(mtxExportThread);
            std::int32_t state = exportState.load();
            if (state == eStateInterrupted) {
                request->finishResponse();
                return;
            }
            if (state != eStateRunning) vJoinExportThread(false);  // ended: only its last steps remain
            if (state == eStateRunning || !exportState.compare_exchange_strong(state, eStateRunning)) {
                request->sendResponse(request->getResponseMessage(0, 1034, "Export is running", MsgTypInfo,
                                                                  MsgIconNone, MsgSevDebug, 0));
                request->finishResponse();
                return;
            }
            {
                std::lock_guard<std::mutex> message(mtxRunMessage);
                bRunSettled = false;
                bRunEnded = false;
                iRunMessageNumber = -1;
                strRunMessageText.clear();
            }
            const std::string text = requestTelegram.getRepresentation();
            try {
                exportThread = std::make_unique<boost::thread>([this, text, connection] { vRunExport(text, connection); });
            } catch (...) {
                exportState = eStateEnded;
                throw;
            }
        }
        std::unique_lock<std::mutex> lock(mtxRunMessage);
        cvRunMessage.wait_for(lock, std::chrono::milliseconds(kStartAnswerWaitMs), [this] { return bRunSettled; });
        if (bRunEnded && iRunMessageNumber >= 0) {
            request->sendResponse(request->getResponseMessage(iRunMessageNumber, iRunMessageNumber, strRunMessageText,
                                                              runMessageType, MsgIconNone, MsgSevDebug, 0));
        }
        lock.unlock();
        request->finishResponse();
    } catch (std::exception& e) {
        request->finishResponse();
        VEX_THROW_LOG(e, "JV_Export::sendStoredExportMeasure() failed");
    }
}

void JV_Export::vRunExport(const std::string& request, Connection* connection) {
    try {
        if (runBody) {
            runBody(request, connection);
        } else {
            handleExportThread(request, connection);
        }
    } catch (boost::thread_interrupted&) {
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_Export::handleExportThread", __FILE__, __LINE__);
    } catch (...) {
        ExceptionLog dropped("JV_Export::handleExportThread", __FILE__, __LINE__);
    }
    {
        std::lock_guard<std::mutex> lock(mtxRunMessage);
        bRunEnded = !bRunSettled;
        bRunSettled = true;
    }
    cvRunMessage.notify_all();
}

void JV_Export::vReportStartChecked() {
    {
        std::lock_guard<std::mutex> lock(mtxRunMessage);
        bRunSettled = true;
    }
    cvRunMessage.notify_all();
}

bool JV_Export::isExportRunning() { return exportState.load() == eStateRunning; }

void JV_Export::stopExport() {
    boost::lock_guard<boost::mutex> lock(mtxExportThread);
    vJoinExportThread(true);
}

// Joining is short: an ended run has only its last steps left, and an
// interrupted one leaves at its next interruption point.
void JV_Export::vJoinExportThread(bool interrupt) {
    if (!exportThread) return;
    if (interrupt) exportThread->interrupt();
    if (exportThread->joinable()) exportThread->join();
    exportThread.reset();
}

void JV_Export::sendMeasureProgress() {
    try {
        const std::string text =
            "Export " + strExportFileName() + " : " + std::to_string(progressPercent.load()) + " %";
        vRaiseTelegram(Telegram::generateMsgTelegram(kFirstWord, kToClients, 0, 0, text, MsgTypInfo, MsgIconNone,
                                                     MsgSevDebug, 20000));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::sendMeasureProgress() failed");
    }
}

void JV_Export::parserProgress(unsigned int percent, unsigned int, std::string) {
    try {
        if (progressPercent.exchange(percent) != percent) sendMeasureProgress();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::parserProgress() failed");
    }
    boost::this_thread::interruption_point();
}

// The character set's kind is worked out again only when its name changed.
void JV_Export::vClassifyEncoding() {
    if (encoding == classifiedEncoding) return;
    encodingIsUtf8 = bUtf8(encoding);
    encodingIsWide = bWideCharset(encoding);
    classifiedEncoding = encoding;
}

void JV_Export::parserResult(std::string& text) {
    try {
        if (convertEncoding) vClassifyEncoding();
        if (convertEncoding && !encodingIsUtf8 && (encodingIsWide || !bAscii(text))) {
            parserOutput += boost::locale::conv::from_utf(text, encoding, boost::locale::conv::skip);
        } else {
            parserOutput += text;
        }
        if (parserOutput.size() <= kOutputBlock) return;
        if (!bWriteAll(exportFile, parserOutput)) {
            const int error = errno;
            vRaiseExportMessage(kFirstWord, kToLogAndClients, 1004, "Write Error ExportFile Parser", MsgTypInfo);
            parserOutput.clear();
            throw ErrorInfoException(std::strerror(error));
        }
        parserOutput.clear();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::parserResult() failed");
    }
}

void JV_Export::usbStatus(std::string, int) {
    try {
        std::lock_guard<std::mutex> lock(mtxUsbStatus);
        if (bUsbDetached) return;
        sendAllExports();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::usbStatus() failed");
    }
}

void JV_Export::vELog(const std::string& text, int severity) { Logger::Instance().Log("Export: " + text, severity); }

void JV_Export::vELogDebug(const char* text, std::uint64_t n) {
    if (!Logger::Instance().isLog(1)) return;
    Logger::Instance().Log("n:" + std::to_string(n) + " #" + text + "  * L:" + std::to_string(strSort.leader) + "," +
                               std::to_string(strSort.period) + ", mt.size:" +
                               std::to_string(strSort.meastable.size()) + " / mt_c.size:" +
                               std::to_string(strSort.meastable_counter.size()) + " / mt_it.size:" +
                               std::to_string(strSort.meastable_it.size()) + " *",
                           1);
}

std::string JV_Export::strExportDirectory(const Json::Value& destination) {
    const Json::Value& demo = member(destination, "DEMO");
    const Json::Value& unc = member(destination, "UNC");
    std::string directory = (demo.isString() ? demo.asString() : "") + (unc.isString() ? unc.asString() : "");
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

bool JV_Export::bUsbDestination(const Json::Value& destination) {
    const Json::Value& type = member(destination, "DTYP");
    return type.isIntegral() && type.asInt64() == 2;
}

bool JV_Export::bWriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool JV_Export::bCloseExportFile() {
    if (exportFile < 0) return true;
    const int fd = exportFile;
    exportFile = -1;
    bool ok = ::fsync(fd) == 0;
    const int syncError = errno;
    if (::close(fd) != 0) return false;
    if (!ok) errno = syncError;
    return ok;
}

Json::Value JV_Export::destinationList() const {
    std::lock_guard<std::mutex> lock(mtxDestinations);
    return destinations;
}

void JV_Export::vRaiseExportMessage(int first, int destination, int number, const std::string& text, MsgTyp type) {
    {
        std::lock_guard<std::mutex> lock(mtxRunMessage);
        if (iRunMessageNumber < 0) {  // the first says most (953 before 1012)
            iRunMessageNumber = number;
            strRunMessageText = text;
            runMessageType = type;
        }
    }
    vRaiseTelegram(
        Telegram::generateMsgTelegram(first, destination, number, number, text, type, MsgIconNone, MsgSevDebug, -1));
}

void JV_Export::vSendExportStatus(const std::string& value) {
    type_pTelegram telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = kFirstWord;
    telegram->sdwDestination = kToMasterAndClients;
    telegram->addInstructiontoTelegram(InstSet, kExportStatus, value, 0);
    vRaiseTelegram(std::move(telegram));
}

void JV_Export::vSetExportFileName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mtxProgress);
    exportFileName = name;
}

std::string JV_Export::strExportFileName() const {
    std::lock_guard<std::mutex> lock(mtxProgress);
    return exportFileName;
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
