#pragma once
// One web request and its answer. This stand-in holds the request in memory
// and keeps what is written, for the database tests; the FastCGI one takes
// its place with the same members.

#include "Msg.h"

#include <memory>
#include <string>

namespace TALVERON {
namespace HighLevelCommunication {

class Connection;

class ClientRequestResponse {
public:
    // `query` is the query string ("TOKN=...&REQID=...").
    ClientRequestResponse(std::string path, std::string query, std::string body);

    const std::string& getBody() const { return strBody; }
    // The device connection of the client that received the request; null until recorded.
    Connection* getConnection() const { return ptConnection; }
    void setConnection(Connection* connection) { ptConnection = connection; }
    // The value of the query key "TOKN"; "" without one.
    const std::string& getRequestToken() const { return strToken; }

    // Header, body and finish; each does nothing once the request is finished.
    void startResponse();
    void sendResponse(std::string text);
    void finishResponse();
    bool isFinished() const { return bFinished; }
    // Everything written so far (header and body).
    const std::string& getWritten() const { return strWritten; }

    // The JSON text of a telegram holding one message with one "OK" button.
    std::string getResponseMessage(int number, int number2, std::string text, MsgTyp typ, MsgIcon icon, MsgSev sev,
                                   int timeout);
    // Logs path, token and body under `text`, secrets redacted.
    void dump(int severity, std::string text);

    static const char* const kResponseHeader;

private:
    std::string strPath;
    std::string strBody;
    std::string strToken;
    Connection* ptConnection = nullptr;
    std::string strWritten;
    bool bFinished = false;
};

using type_pClientRequestResponse = std::unique_ptr<ClientRequestResponse>;

}  // namespace HighLevelCommunication
}  // namespace TALVERON
