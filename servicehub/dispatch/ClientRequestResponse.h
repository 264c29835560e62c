#pragma once
// One web request and its answer, on a FastCGI request the host accepted.
// setRequest reads the CGI environment (method, path, query, remote
// address) and the body up to CONTENT_LENGTH. Writing never raises: a write
// error is recorded and logged, and finishResponse then sets exit status
// 200, closes the output and frees the request. After finishResponse every
// start, send and finish does nothing. The wrapper owns the FCGX_Request; a
// request destroyed unfinished is finished then.

#include "FcgiCalls.h"
#include "Msg.h"

#include <memory>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class Connection;

class ClientRequestResponse {
public:
    explicit ClientRequestResponse(FCGX_Request* request, const FcgiCalls& calls = FcgiCalls::libfcgi());
    ~ClientRequestResponse();
    ClientRequestResponse(const ClientRequestResponse&) = delete;
    ClientRequestResponse& operator=(const ClientRequestResponse&) = delete;

    // Reads environment, query and body; false (logged) when the query is
    // malformed or the body could not be read: over 1 MiB or shorter than
    // CONTENT_LENGTH. A missing or non-numeric CONTENT_LENGTH means no body.
    bool setRequest();

    const std::string& getMethod() const { return strMethod; }  // "POST", "GET"
    const std::string& getPath() const { return strPath; }      // "/login"
    const std::string& getBody() const { return strBody; }
    const std::string& getRemoteAddress() const { return strRemoteAddress; }
    // The value of the query key "TOKN"; "" without one.
    const std::string& getRequestToken() const { return strToken; }
    // The value of the query key "REQID"; "" without one.
    const std::string& getRequestId() const { return strRequestId; }
    // The device connection of the client that received the request; null until recorded.
    Connection* getConnection() const { return ptConnection; }
    void setConnection(Connection* connection) { ptConnection = connection; }

    void startResponse();
    void sendResponse(std::string text);
    void finishResponse();
    bool isFinished() const { return bFinished; }
    // True once a write was made or tried (header or body).
    bool isStarted() const { return bStarted; }
    bool hasWriteError() const { return bWriteError; }

    // The JSON text of a telegram holding one message with one "OK" button.
    std::string getResponseMessage(int number, int number2, std::string text, MsgTyp typ, MsgIcon icon, MsgSev sev,
                                   int timeout);
    // Logs method, path and body under `text`, secrets redacted; of the token
    // only whether there is one.
    void dump(int severity, std::string text);

    static const char* const kResponseHeader;

private:
    bool bReadBody(long length);
    bool bWritable() const;
    bool bWrite(const std::string& text, const char* operation);

    FCGX_Request* ptRequest;
    const FcgiCalls& calls;
    std::string strMethod;
    std::string strPath;
    std::string strQuery;
    std::string strBody;
    std::string strToken;
    std::string strRequestId;
    std::string strRemoteAddress;
    Connection* ptConnection = nullptr;
    bool bStarted = false;
    bool bFinished = false;
    bool bWriteError = false;
};

using type_pClientRequestResponse = std::unique_ptr<ClientRequestResponse>;

}  // namespace HighLevelCommunication
}  // namespace TALVERON
