// The export thread: the template phase writes the raw file, the merge phase
// orders it by time into the final export file.

#include "JV_Export.h"

#include "Connection.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "Logger.h"
#include "TemplateParser.h"
#include "ThreadInfo.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

constexpr int kFirstWord = 8;
constexpr int kToClients = Telegram::kDestClients;
constexpr int kToLogAndClients = Telegram::kDestSystemLog | Telegram::kDestClients;

// The "VAL" of the request's GET entry at "$.EXP.MTAB"; null without one.
Json::Value requestValue(const std::string& request) {
    Telegram telegram;
    std::string text = request;
    telegram.setRepresentation(text);
    const Json::Value& root = telegram.getRootValue();
    if (!root.isObject() || !root["INST"].isObject()) return Json::Value();
    const Json::Value& get = root["INST"]["GET"];
    if (!get.isObject() || !get["VAL"].isArray()) return Json::Value();
    for (const Json::Value& entry : get["VAL"]) {
        if (entry.isObject() && entry["DEST"].isObject() && entry["DEST"]["PATH"].isString() &&
            entry["DEST"]["PATH"].asString() == "$.EXP.MTAB") {
            return entry["VAL"];
        }
    }
    return Json::Value();
}

const Json::Value& idOf(const Json::Value& value, const char* key) {
    if (!value.isObject() || !value[key].isObject()) return Json::Value::nullSingleton();
    return value[key]["ID"];
}

// An id as the decimal text the lookups take; only integers pass.
std::string strIdText(const Json::Value& id) {
    if (id.type() == Json::intValue) return std::to_string(id.asLargestInt());
    if (id.type() == Json::uintValue) return std::to_string(id.asLargestUInt());
    throw ErrorInfoException("JV_Export: an id of the request is no integer");
}

// The first match of the path; null when none.
Json::Value firstMatch(JSON::JSONObject& master, std::string path) {
    std::vector<Json::Value> hits;
    std::lock_guard<std::mutex> lock(master.getMutex());
    master.getValue(path, hits, nullptr);
    return hits.empty() ? Json::Value() : hits.front();
}

void vRemoveQuietly(const std::string& path) {
    if (path.empty()) return;
    boost::system::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// The size check measures the export directory D where it exists, and the
// destination's base folder (where D will be made) otherwise, as the export
// list does.
std::string JV_Export::strSizeCheckDirectory(const Json::Value& destination) {
    const std::string directory = strExportDirectory(destination);
    boost::system::error_code ec;
    if (!directory.empty() && fs::is_directory(directory, ec)) return directory;
    const Json::Value& demo = destination.isObject() ? destination["DEMO"] : Json::Value::nullSingleton();
    return demo.isString() && !demo.asString().empty() ? demo.asString() : directory;
}

// A new file only: an existing entry of that name (a link planted where
// the chosen name points) is refused rather than followed.
void JV_Export::vOpenExportFile(const std::string& path, const char* failureText) {
    exportFile = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (exportFile >= 0) return;
    const int error = errno;
    exportFile = -1;
    vRaiseExportMessage(kFirstWord, kToLogAndClients, 953, failureText, MsgTypInfo);
    throw ErrorInfoException(std::strerror(error));
}

void JV_Export::vWriteExportBuffer() {
    if (parserOutput.empty()) return;
    if (bWriteAll(exportFile, parserOutput)) {
        parserOutput.clear();
        return;
    }
    const int error = errno;
    vRaiseExportMessage(kFirstWord, kToLogAndClients, 1003, "Write Error ExportFile", MsgTypInfo);
    parserOutput.clear();
    bCloseExportFile();
    throw ErrorInfoException(std::strerror(error));
}

void JV_Export::vCloseFinishedFile() {
    if (!bCloseExportFile()) throw ErrorInfoException(std::string("close of the export file: ") + std::strerror(errno));
}

// After a failure: the descriptor closed, the unfinished export file and
// the work file removed; a finished export file stays.
void JV_Export::vCleanUpRun(const std::string& exportPath, const std::string& workPath, bool exportComplete) {
    bCloseExportFile();
    if (!exportComplete) vRemoveQuietly(exportPath);
    if (measureFile.is_open()) measureFile.close();
    vRemoveQuietly(workPath);
}

void JV_Export::handleExportThread(std::string request, Connection* connection) {
    convertEncoding = true;
    const std::string identity = strThreadIdentity();
    Logger::Instance().Log("ExportThread starts " + identity, 2);
    std::string exportPath;  // the unfinished file of this run a failure removes
    std::string workPath;
    bool exportComplete = false;
    try {
        exportState = eStateRunning;
        progressPercent = 0;
        vSendExportStatus("2");
        const Json::Value value = requestValue(request);
        const Json::Value& measureId = idOf(value, "MTAB");
        const Json::Value& destinationId = idOf(value, "DEST");
        if (measureId.isNull() || destinationId.isNull()) {
            progressPercent = 100;
            sendMeasureProgress();
            sendAllExports();
        } else {
            if (connection == nullptr || connection->getMasterJSON() == nullptr)
                throw ErrorInfoException("JV_Export: no master JSON for the export");
            JSON::JSONObject& master = *connection->getMasterJSON();
            const std::string measureText = strIdText(measureId);
            const std::string destinationText = strIdText(destinationId);
            boost::this_thread::interruption_point();
            loadTemplate(master, 1);
            const Json::Value measure = firstMatch(master, "$.MEM.MTAB[?(@.ID ==" + measureText + ")]");
            if (measure.isNull()) {
                vRaiseExportMessage(kFirstWord, kToClients, 950, "Measure not found", MsgTypDialog);
                throw RunEnded();
            }
            boost::this_thread::interruption_point();
            const Json::Value destination = firstMatch(master, "$.EXP.DEST[?(@.ID ==" + destinationText + ")]");
            if (destination.isNull()) {
                vRaiseExportMessage(kFirstWord, kToClients, 951, "Destination not found", MsgTypDialog);
                throw RunEnded();
            }
            boost::this_thread::interruption_point();
            const Json::Value& size = measure.isObject() && measure["SIZE"].isObject() ? measure["SIZE"]["VAL"]
                                                                                       : Json::Value::nullSingleton();
            const double needed = (size.isNumeric() ? size.asDouble() : 0.0) * sizeFactor;
            const Json::Value& limit = destination.isObject() ? destination["MSIZ"] : Json::Value::nullSingleton();
            if (!isSizeAvailable(strSizeCheckDirectory(destination), needed, limit.isNumeric() ? limit.asDouble() : -1)) {
                vRaiseExportMessage(kFirstWord, kToClients, 952, "Export too big", MsgTypDialog);
                throw RunEnded();
            }
            vReportStartChecked();

            const std::string directory = strExportDirectory(destination);
            const Json::Value& file = measure.isObject() ? measure["FILE"] : Json::Value::nullSingleton();
            const std::string fileName = strSafeFileName(file.isString() ? file.asString() : "");
            vSetExportFileName(fileName);
            sendMeasureProgress();
            boost::this_thread::interruption_point();
            std::string path;
            generateExportPathFile(fileName, directory, fileExtension, path);
            vOpenExportFile(path, "Export File not created. Check Rights");
            exportPath = path;
            {
                TemplateParser parser;
                parser.setMasterJSON(&master);
                parser.setParameterValue(TemplateParser::kMeasureIdName, measureText);
                parser.sigResult.connect([this](std::string& text) { parserResult(text); });
                parser.sigProgress.connect(
                    [this](unsigned int percent, unsigned int unused, std::string text) {
                        parserProgress(percent, unused, text);
                    });
                parserOutput.clear();
                parserOutput.reserve(kOutputBlock);
                boost::this_thread::interruption_point();
                parser.generateExport(templateText);
            }
            boost::this_thread::interruption_point();
            vWriteExportBuffer();
            boost::this_thread::interruption_point();
            vCloseFinishedFile();
            vSetMode(exportPath, kFileMode);

            InitSort();
            workPath = directory + kWorkFileName;
            fs::rename(exportPath, workPath);
            strSort.totalBytes = static_cast<std::uint32_t>(fs::file_size(workPath));
            measureFile.open(workPath, std::ios::in | std::ios::binary);
            if (!measureFile) throw ErrorInfoException("JV_Export: work file not opened: " + workPath);
            exportPath.clear();
            generateExportPathFile(fileName, directory, fileExtension, path);
            vOpenExportFile(path, "Measure File could not be opened for sorting. Check Rights");
            exportPath = path;
            parserOutput.clear();
            convertEncoding = false;
            SortMeasures(measureFile);
            while (Sort_Write(true)) {
            }
            vELog("Export ready - " + std::to_string(strSort.meastable.size()) + "," +
                      std::to_string(strSort.meastable_counter.size()) + "," +
                      std::to_string(strSort.meastable_it.size()),
                  2);
            boost::this_thread::interruption_point();
            vWriteExportBuffer();
            boost::this_thread::interruption_point();
            vCloseFinishedFile();
            exportComplete = true;
            measureFile.close();
            vRemoveQuietly(workPath);
            vSetMode(exportPath, kFileMode);
            progressPercent = 100;
            sendMeasureProgress();
            progressPercent = 100;
            sendMeasureProgress();
            sendAllExports();
        }
    } catch (RunEnded&) {
    } catch (boost::thread_interrupted&) {
        exportState = eStateInterrupted;
        vCleanUpRun(exportPath, workPath, exportComplete);
    } catch (std::exception& e) {
        vCleanUpRun(exportPath, workPath, exportComplete);
        vRaiseExportMessage(2, kToLogAndClients, 1012, "Export not loaded", MsgTypInfo);
        ExceptionLog logged(e, "JV_Export::handleMeasureInsertThread()", __FILE__, __LINE__);
    } catch (...) {
        vCleanUpRun(exportPath, workPath, exportComplete);
        vRaiseExportMessage(2, kToLogAndClients, 1012, "Export not loaded", MsgTypInfo);
        ErrorInfoException unhandled("Unhandled Exception");
        ExceptionLog logged(unhandled, "JV_Export::handleExportThread", __FILE__, __LINE__);
    }
    exportState = eStateEnded;
    vSendExportStatus("1");
    Logger::Instance().Log("ExportThread ends " + identity, 2);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
