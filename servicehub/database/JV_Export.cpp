#include "JV_Export.h"

#include "ClientRequestResponse.h"
#include "Singleton.h"
#include "USBStatus.h"

namespace TALVERON {
namespace HighLevelCommunication {

JV_Export::JV_Export() : usbWatcher(Singleton<USBStatus>::getInstance()) {}

JV_Export::~JV_Export() {
    if (usbWatcher != nullptr) Singleton<USBStatus>::releaseInstance();
}

void JV_Export::open() {}
void JV_Export::close() {}
bool JV_Export::isOpen() { return true; }
void JV_Export::reOpen() {}
void JV_Export::setMasterJSON(JSON::JSONObject*) {}
bool JV_Export::checkStatus() { return false; }
void JV_Export::telegramReceived(Connection*, type_pTelegram&) {}
void JV_Export::measureExport(type_pClientRequestResponse&) {}
void JV_Export::exportMeasure(type_pClientRequestResponse&, Telegram&) {}
bool JV_Export::isExportRunning() { return exportState.load() == eStateRunning; }
void JV_Export::sendMeasureProgress() {}
void JV_Export::parserProgress(unsigned int, unsigned int, std::string) {}
void JV_Export::parserResult(std::string& text) { parserOutput += text; }
void JV_Export::usbStatus(std::string, int) {}
void JV_Export::vELog(const std::string&, int) {}
void JV_Export::vELogDebug(std::string, std::uint64_t) {}
std::string JV_Export::strExportDirectory(const Json::Value&) { return ""; }
bool JV_Export::bWriteAll(int, const std::string&) { return false; }
Json::Value JV_Export::destinationList() const { return Json::Value(); }
void JV_Export::vRaiseExportMessage(int, int, int, const std::string&, MsgTyp) {}
void JV_Export::vSendExportStatus(const std::string&) {}
void JV_Export::vCloseExportFile() {}
void JV_Export::vJoinExportThread(bool) {}
void JV_Export::vSetExportFileName(const std::string&) {}
std::string JV_Export::strExportFileName() const { return ""; }

}  // namespace HighLevelCommunication
}  // namespace TALVERON
