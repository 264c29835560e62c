#pragma once
// A message between the parts of the system: a JSON body with instructions
// under "INST", an id mirrored into "INST"."CID" and four integer words.

#include "JSONObject.h"
#include "Msg.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace TALVERON {

// What dump() writes: the words, the body, or both.
enum DumpInformation { DumpWords = 1, DumpBody = 2, DumpAll = 3 };

// Instruction kinds of addInstructiontoTelegram and getInstructionValue.
enum InstructionKind { InstGet = 1, InstSet = 2, InstDel = 3, InstMsg = 4 };

class Telegram : public JSON::JSONObject {
public:
    // Destination bits.
    static constexpr int kDestMaster = 0x01;
    static constexpr int kDestClients = 0x02;
    static constexpr int kDestDatabases = 0x08;
    static constexpr int kDestSystemLog = 0x20;

    // Empty body; words 0, 0, 0, 20.
    Telegram();
    // Body from a template text; words 1, 0, 0, 20 (the device side's form).
    explicit Telegram(const std::string& text);
    Telegram(const Telegram&) = default;
    Telegram& operator=(const Telegram&) = default;
    ~Telegram() override;

    // Id 0 and words 0, 0, 0, 20; the body stays.
    void init();
    // Also writes the id to "INST"."CID".
    void setID(int id) override;

    // Logs heading, words and body; secrets are redacted.
    void dump(int severity, std::string heading, DumpInformation info) const;
    // The body with every secret value replaced, for logs and dumps.
    Json::Value redactedBody() const;

    // Adds one instruction at the next index of the running SET/DEL count.
    // `value` is JSON text; a text that is not JSON is stored as a string.
    // Kind 4 appends the message object given as text to "INST"."MSG"."VAL".
    void addInstructiontoTelegram(unsigned kind, std::string path, std::string value, int mode);
    // The "VAL" of the GET (1), SET (2) or DEL (3) entry with that path; null
    // when absent.
    Json::Value getInstructionValue(unsigned kind, const std::string& path) const;
    // The entry itself; null pointer when absent.
    Json::Value* getInstructionValueRef(unsigned kind, const std::string& path);

    static std::unique_ptr<Telegram> generateMsgTelegram(int first, int destination, int number, int number2,
                                                         std::string text, MsgTyp typ, MsgIcon icon, MsgSev sev,
                                                         int timeout);

    int sdwFirstWord = 0;
    int sdwDestination = 0;
    int sdwThirdWord = 0;
    int sdwLevel = 20;
};

using type_pTelegram = std::unique_ptr<Telegram>;
using type_sigComEventTelegram = boost::signals2::signal<void(type_pTelegram&)>;

}  // namespace TALVERON
