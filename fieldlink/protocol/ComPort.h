#pragma once
// The device link as an object: reads the link settings from
// "$.INI.CONFIG.CONNECTION", opens SPI or UART through the link modules and
// makes one framed exchange with one instrument address per call, keeping the
// reply text, the frame id and the error code of the last exchange.
//
// Bus thread only; no locks.

#include "JSONObject.h"

#include <string>

namespace ZELMARK {
namespace Fieldlink {

class Gpio;

class ComPort {
public:
    // Code of the last exchange.
    enum COMPORTERRORS : unsigned char {
        ERR_NONE = 0,
        ERR_TIMEOUT = 1,
        ERR_CRC = 2,       // reply CRC wrong (or reply too short to hold one)
        ERR_BUFFER = 3,    // reply buffer full
        ERR_REFUSED = 4,   // nothing sent: instruction too long, or link closed
    };

    ComPort();
    explicit ComPort(TALVERON::JSON::JSONObject& configuration);
    // A closed port; nothing of the source is copied.
    ComPort(const ComPort& other);
    ComPort& operator=(const ComPort&) = delete;
    virtual ~ComPort();

    // Opens the link from "$.INI.CONFIG.CONNECTION"; a link that does not open
    // is logged and leaves the port closed (ask bIsOpen). Exceptions of the
    // JSON access pass through unchanged.
    virtual void vOpen(TALVERON::JSON::JSONObject& configuration);
    virtual void vClose();
    // Close (when open), then open again from the stored configuration.
    virtual void vReconnect();
    virtual bool bIsOpen();
    // One exchange; true when a reply with a good CRC came.
    virtual bool bSendReceive(const std::string& address, const std::string& instruction);
    // Reply payload of the last good exchange, valid until the next exchange
    // or vClose; null after a failed one.
    virtual char* pchGetAnswer();
    virtual std::string strGetID();
    virtual unsigned char u8GetError();

    void vCPLog(const std::string& text, int severity);

private:
    bool bOpenUart(const Json::Value& connection);
    bool bOpenSpi(const Json::Value& connection);
    bool bExchange(const std::string& address, const std::string& instruction);

    TALVERON::JSON::JSONObject jConfig;
    bool bOpenFlag = false;
    char cPortType = 0;
    char* pchAnswer = nullptr;
    std::string strID;
    unsigned char u8Error = ERR_NONE;
    Gpio* ptGpio = nullptr;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
