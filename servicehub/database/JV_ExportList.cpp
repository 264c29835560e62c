// The export list: every regular file of every destination's export
// directory as an entry of "$.EXP.MTAB[]", and the room left on each
// destination as "$.EXP.DEST[i].SIZE.VAL".

#include "JV_Export.h"

#include "ErrorInfoException.h"
#include "ExceptionLog.h"
#include "JsonMember.h"
#include "JsonText.h"
#include "Logger.h"
#include "USBStatus.h"

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/thread/lock_guard.hpp>

#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

namespace fs = boost::filesystem;

namespace {

const char* const kListPath = "$.EXP.MTAB[]";

using JSON::member;

}  // namespace

std::string JV_Export::strSizeUnits(double units) {
    if (units < 0.009) units = 0.01;
    return boost::lexical_cast<std::string>(units);
}

// The file name is a JSON string with its quotes and control characters
// escaped, so no name can break the entry.
std::string JV_Export::strListEntry(unsigned int n, const std::string& file, std::int32_t modifiedSeconds,
                                    const Json::Value& destinationId, std::uintmax_t bytes) {
    return "{\"ID\":" + std::to_string(n) + ",\"FILE\":" + JSON::toText(Json::Value(file)) +
           ",\"DU\":" + boost::lexical_cast<std::string>(static_cast<double>(modifiedSeconds) * 1000.0) +
           ",\"DEST\":{\"ID\":" + JSON::toText(destinationId) + "},\"SIZE\":{\"VAL\":" +
           strSizeUnits(static_cast<double>(bytes) / kSizeUnit) + ",\"DIM\":{\"ID\":0,\"T\":\"Mb\"}}}";
}

void JV_Export::sendAllExports() {
    try {
        Logger::Instance().Log("Send all Exports", 2);
        boost::lock_guard<boost::mutex> lock(exportListMutex);
        type_pTelegram telegram = std::make_unique<Telegram>();
        telegram->sdwFirstWord = 8;
        telegram->sdwDestination = Telegram::kDestMaster | Telegram::kDestClients;
        telegram->addInstructiontoTelegram(InstDel, kListPath, "", 0);
        const Json::Value list = destinationList();
        if (list.isNull()) throw ErrorInfoException("No ExportDestinations");
        unsigned int n = 0;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const Json::Value& destination = list[i];
            fs::path folder = strExportDirectory(destination);
            std::uintmax_t sum = 0;
            if (!folder.empty() && fs::exists(folder)) {
                for (fs::directory_iterator it(folder), end; it != end; ++it) {
                    if (!fs::is_regular_file(it->status())) continue;
                    const std::uintmax_t bytes = fs::file_size(it->path());
                    const auto seconds = static_cast<std::int32_t>(fs::last_write_time(it->path()));
                    telegram->addInstructiontoTelegram(
                        InstSet, kListPath,
                        strListEntry(n, it->path().filename().string(), seconds, member(destination, "ID"), bytes), 0);
                    ++n;
                    sum += bytes;
                }
            } else {
                folder = member(destination, "DEMO").isString() ? member(destination, "DEMO").asString() : "";
            }
            bool available = !folder.empty() && fs::exists(folder);
            if (available && bUsbDestination(destination)) {
                available = usbWatcher != nullptr && usbWatcher->getUSBState(member(destination, "DEMO").asString()).iState == 1;
            }
            std::string value = "null";
            if (available) {
                const Json::Value& limit = member(destination, "MSIZ");
                const double msiz = limit.isNumeric() ? limit.asDouble() : -1.0;
                value = msiz == -1.0 ? strSizeUnits(static_cast<double>(fs::space(folder).available) / kSizeUnit)
                                     : strSizeUnits(msiz - static_cast<double>(sum) / kSizeUnit);
            }
            telegram->addInstructiontoTelegram(InstSet, "$.EXP.DEST[" + std::to_string(i) + "].SIZE.VAL", value, 0);
        }
        telegram->dump(1, "Send all Exports", DumpAll);
        vRaiseTelegram(std::move(telegram));
        Logger::Instance().Log("Send all Exports done", 2);
    } catch (std::exception& e) {
        ExceptionLog dropped(e, "JV_Export::sendAllExports() failed", __FILE__, __LINE__);
    }
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
