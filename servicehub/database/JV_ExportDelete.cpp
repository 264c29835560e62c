// Deletion of stored exports (DEL at "$.EXP.MTAB"). The list entry names
// the file and its destination; the folder comes from the configured
// destinations, and only a regular file directly inside that folder is
// removed.

#include "JV_Export.h"

#include "ClientRequestResponse.h"
#include "Connection.h"
#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonMember.h"
#include "Logger.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>

#include <limits>
#include <string>
#include <vector>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

const char* const kExportList = "$.EXP.MTAB";

using JSON::member;

// An export id: decimal digits only, within unsigned.
unsigned int uExportId(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw ErrorInfoException("Invalid MeasureExportID " + text);
    }
    const unsigned long long id = std::stoull(text);
    if (id > std::numeric_limits<unsigned int>::max()) throw ErrorInfoException("Invalid MeasureExportID " + text);
    return static_cast<unsigned int>(id);
}

// A file name of the folder itself: no separator, no "." or "..", no control character.
bool bPlainFileName(const std::string& file) {
    if (file.empty() || file == "." || file == "..") return false;
    for (unsigned char c : file) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::vector<Json::Value> query(const JSON::JSONObject& master, std::string path) {
    std::vector<Json::Value> hits;
    std::lock_guard<std::mutex> lock(master.getMutex());
    master.getValue(path, hits, nullptr);
    return hits;
}

}  // namespace

void JV_Export::getExportPathFilefromMeasureExportID(JSON::JSONObject& master, unsigned int id, std::string& directory,
                                                     std::string& file, unsigned int& destinationId) {
    try {
        const std::vector<Json::Value> exports = query(master, "$.EXP.MTAB[?(@.ID ==" + std::to_string(id) + ")]");
        if (exports.empty()) {
            vRaiseTelegram(Telegram::generateMsgTelegram(8, Telegram::kDestClients, 956, 956, "MeasureExportID not found",
                                                         MsgTypDialog, MsgIconNone, MsgSevDebug, -1));
            return;
        }
        file = member(exports.front(), "FILE").asString();
        destinationId = member(member(exports.front(), "DEST"), "ID").asUInt();
        const Json::Value list = destinationList();
        if (list.isArray()) {
            for (const Json::Value& destination : list) {
                const Json::Value& destId = member(destination, "ID");
                if (!destId.isIntegral() || destId.asLargestInt() != static_cast<Json::LargestInt>(destinationId)) {
                    continue;
                }
                directory = strExportDirectory(destination);
                return;
            }
        }
        vRaiseTelegram(Telegram::generateMsgTelegram(8, Telegram::kDestClients, 951, 951, "Destination not found",
                                                     MsgTypDialog, MsgIconNone, MsgSevDebug, -1));
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JV_Export::getExportPathFilefromMeasureExportID() failed");
    }
}

// The file is removed only when it is a regular file (not a link) whose
// canonical path lies directly in the canonical folder; the work file of a
// running export stays.
void JV_Export::vRemoveExportFile(const std::string& directory, const std::string& file) {
    if (!bPlainFileName(file)) throw ErrorInfoException("Export file name refused: " + file);
    const std::int32_t state = exportState.load();
    if (file == kWorkFileName && (state == eStateRunning || state == eStateInterrupted)) {
        throw ErrorInfoException("Export work file in use: " + file);
    }
    const fs::path path = fs::path(directory) / file;
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return;  // gone already
    if (!fs::is_regular_file(status)) throw ErrorInfoException("Export file is no regular file: " + file);
    const fs::path folder = fs::canonical(directory);
    const fs::path target = fs::canonical(path);
    if (target.parent_path() != folder) throw ErrorInfoException("Export file outside its folder: " + file);
    fs::remove(target);
    vELog("deleted " + target.string(), 2);
}

void JV_Export::deleteExportMeasure(type_pClientRequestResponse& request, Telegram& requestTelegram) {
    try {
        request->startResponse();
        const Json::Value ids = member(requestTelegram.getInstructionValue(InstDel, kExportList), "ID");
        const std::string text = ids.isNull() ? std::string() : ids.asString();
        std::vector<std::string> list;
        boost::algorithm::split(list, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
        Connection* connection = request->getConnection();
        JSON::JSONObject* master = connection == nullptr ? nullptr : connection->getMasterJSON();
        for (const std::string& element : list) {
            if (element.empty()) continue;
            try {
                if (master == nullptr) throw ErrorInfoException("JV_Export::deleteExportMeasure: no master JSON");
                std::string directory;
                std::string file;
                unsigned int destinationId = 0;
                getExportPathFilefromMeasureExportID(*master, uExportId(element), directory, file, destinationId);
                if (!directory.empty() && !file.empty()) vRemoveExportFile(directory, file);
            } catch (std::exception& e) {
                ExceptionLog logged(e, "JV_Export::deleteExportMeasure() failed", __FILE__, __LINE__);
            }
        }
        request->finishResponse();
        sendAllExports();
    } catch (std::exception& e) {
        request->finishResponse();
        VEX_THROW_LOG(e, "JV_Export::deleteStoredMeasure() failed");
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
