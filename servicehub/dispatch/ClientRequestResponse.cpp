#include "ClientRequestResponse.h"

#include "Logger.h"
#include "MsgGenerator.h"
#include "Redaction.h"
#include "Telegram.h"

#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

const char* const ClientRequestResponse::kResponseHeader =
    "Content-type: text/xml\r\nCache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\n"
    "Expires: 0\r\n\r\n";

namespace {

// The value of `key` in "k1=v1&k2=v2"; "" when absent.
std::string queryValue(const std::string& query, const std::string& key) {
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) return eq == std::string::npos ? "" : pair.substr(eq + 1);
        at = end + 1;
    }
    return "";
}

}  // namespace

ClientRequestResponse::ClientRequestResponse(std::string path, std::string query, std::string body)
    : strPath(std::move(path)), strBody(std::move(body)), strToken(queryValue(query, "TOKN")) {}

void ClientRequestResponse::startResponse() {
    if (!bFinished) strWritten += kResponseHeader;
}

void ClientRequestResponse::sendResponse(std::string text) {
    if (!bFinished) strWritten += text;
}

void ClientRequestResponse::finishResponse() { bFinished = true; }

std::string ClientRequestResponse::getResponseMessage(int number, int number2, std::string text, MsgTyp typ,
                                                      MsgIcon icon, MsgSev sev, int timeout) {
    Telegram telegram;
    telegram.addInstructiontoTelegram(
        InstMsg, "", MsgGenerator(number, number2, std::move(text), typ, icon, sev, timeout).getMsgTextoneButton(0, "OK", 2),
        0);
    return telegram.getRepresentation();
}

void ClientRequestResponse::dump(int severity, std::string text) {
    Logger& log = Logger::Instance();
    if (!log.isLog(severity)) return;
    log.Log(std::move(text) + " path: " + strPath + " token: " + (strToken.empty() ? "" : kRedactedText) +
                " body: " + redactedText(strBody),
            severity);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
