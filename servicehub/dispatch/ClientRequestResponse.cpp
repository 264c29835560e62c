#include "ClientRequestResponse.h"

#include "CgiEnvironment.h"
#include "Logger.h"
#include "MsgGenerator.h"
#include "QueryString.h"
#include "Redaction.h"
#include "Telegram.h"

#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

const char* const ClientRequestResponse::kResponseHeader =
    "Content-type: text/xml\r\nCache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\n"
    "Expires: 0\r\n\r\n";

namespace {

constexpr long kMaxBody = 1024 * 1024;

// CONTENT_LENGTH as a count of bytes: 0 unless all digits; above kMaxBody
// it stops at kMaxBody + 1.
long contentLength(const std::string& text) {
    long length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        length = length * 10 + (c - '0');
        if (length > kMaxBody) return kMaxBody + 1;
    }
    return length;
}

}  // namespace

ClientRequestResponse::ClientRequestResponse(FCGX_Request* request, const FcgiCalls& calls)
    : ptRequest(request), calls(calls) {}

ClientRequestResponse::~ClientRequestResponse() {
    if (ptRequest == nullptr) return;
    finishResponse();
    calls.release(ptRequest);
}

bool ClientRequestResponse::setRequest() {
    if (ptRequest == nullptr) return false;
    const CgiEnvironment environment(*ptRequest);
    strMethod = environment.get("REQUEST_METHOD");
    strPath = environment.get("PATH_INFO");
    strQuery = environment.get("QUERY_STRING");
    strRemoteAddress = environment.get("REMOTE_ADDR");
    QueryString query;
    if (!query.parse(strQuery)) {
        Logger::Instance().Log("ClientRequestResponse::setRequest malformed query refused", 3);
        return false;
    }
    strToken = query.get("TOKN");
    strRequestId = query.get("REQID");
    return bReadBody(contentLength(environment.get("CONTENT_LENGTH")));
}

bool ClientRequestResponse::bReadBody(long length) {
    if (length > kMaxBody) {
        Logger::Instance().Log("ClientRequestResponse::setRequest body over " + std::to_string(kMaxBody) +
                                   " bytes refused",
                               3);
        return false;
    }
    std::string body(static_cast<std::size_t>(length), '\0');
    long got = 0;
    while (got < length && ptRequest->in != nullptr) {
        const int n = calls.getStr(&body[got], static_cast<int>(length - got), ptRequest->in);
        if (n <= 0) break;
        got += n;
    }
    if (got < length) {
        Logger::Instance().Log("ClientRequestResponse::setRequest body ended after " + std::to_string(got) + " of " +
                                   std::to_string(length) + " bytes",
                               3);
        return false;
    }
    strBody = std::move(body);
    return true;
}

bool ClientRequestResponse::bWrite(const std::string& text, const char* operation) {
    const int n = static_cast<int>(text.size());
    const bool ok = calls.putStr(text.data(), n, ptRequest->out) == n && calls.getError(ptRequest->out) == 0;
    bStarted = true;
    if (!ok) {
        bWriteError = true;
        Logger::Instance().Log(operation, 4);
    }
    return ok;
}

void ClientRequestResponse::startResponse() {
    if (!bWritable()) return;
    bWrite(kResponseHeader, "ClientRequestResponse::startResponse to PutS Error\n");
}

void ClientRequestResponse::sendResponse(std::string text) {
    if (!bWritable()) return;
    bWrite(text, "ClientRequestResponse::sendResponse to PutS Error\n");
}

bool ClientRequestResponse::bWritable() const {
    return ptRequest != nullptr && ptRequest->out != nullptr && !bFinished && !bWriteError;
}

void ClientRequestResponse::finishResponse() {
    if (ptRequest == nullptr || bFinished) return;
    bFinished = true;
    if (!bWriteError) {
        calls.finish(ptRequest);
        return;
    }
    if (ptRequest->out != nullptr) {
        calls.setExitStatus(200, ptRequest->out);
        calls.fClose(ptRequest->out);
    }
    calls.free(ptRequest, 1);
}

std::string ClientRequestResponse::getResponseMessage(int number, int number2, std::string text, MsgTyp typ,
                                                      MsgIcon icon, MsgSev sev, int timeout) {
    const MsgGenerator message(number, number2, std::move(text), typ, icon, sev, timeout);
    Telegram telegram;
    telegram.addInstructiontoTelegram(InstMsg, "", message.getMsgTextoneButton(0, "OK", 2), 0);
    return telegram.getRepresentation();
}

void ClientRequestResponse::dump(int severity, std::string text) {
    Logger& log = Logger::Instance();
    if (!log.isLog(severity)) return;
    log.Log(std::move(text) + " method: " + strMethod + " path: " + strPath +
                " token: " + (strToken.empty() ? "" : kRedactedText) + " body: " + redactedText(strBody),
            severity);
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
