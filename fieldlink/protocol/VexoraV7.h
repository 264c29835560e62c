#pragma once
// The protocol object of one version-7 instrument. It turns each bus job
// into instructions of the instruction table, checks every reply, hands its
// data lines to the decoder of the instruction and collects the decoded
// values as "SET" entries of the job's result telegram.
//
// Sources: VexoraV7.cpp (construction, jobs, job start and end),
// VexoraV7Jobs.cpp (the jobs of several exchanges), VexoraV7Response.cpp
// (reply check and protocol errors), VexoraV7Template.cpp (reply template
// interpreter), VexoraV7Decoders.cpp (the reply decoders),
// VexoraV7DecodeMeas.cpp (measured values), VexoraV7DecodeG.cpp (device
// settings), VexoraV7ProgTask.cpp (programming requests), VexoraV7Prog*.cpp
// (their encoders).
//
// Bus thread only, no locks; the interrupt flag (Vexora) is the one thing
// another thread may set while a job runs.

#include "Alarm.h"
#include "ComPort.h"
#include "CommonComTime.h"
#include "CompensateService.h"
#include "Disp.h"
#include "Gpio.h"
#include "JSONObject.h"
#include "MemV7Service.h"
#include "SensorMenu.h"
#include "ServiceRef.h"
#include "TemplateCache.h"
#include "Telegram.h"
#include "Vexora.h"
#include "VexoraV7Tables.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

// Bits of a job's status word.
enum VEX_ERRORS : std::uint32_t {
    VEX_ERR_TASK = 0x80000000,        // the job failed
    VEX_ERR_ADDRESS = 0x40000000,     // reply from another address; port reconnected
    VEX_ERR_ID = 0x20000000,          // reply of another exchange; port reconnected
    VEX_ERR_F0 = 0x10000000,          // third header field not "F0"
    VEX_NODATA = 0x8000000,           // no data line: accepted, or no further memory block
    VEX_ERR_BLOCK = 0x4000000,        // the same memory block again
    VEX_MEM_PARTBLOCK = 0x2000000,    // partial memory block
    VEX_ERR_TIMEOUT = 0x1000000,      // port time-out
    VEX_ERR_PORT = 0x800000,          // any other port error
    VEX_CONFIGCHANGE = 0x4e0000,      // flags bit 0: configuration changed
    VEX_FLAGS_BIT2 = 0x300000,        // flags bit 2
    VEX_A_CHANGED = 0x100000,         // the output-module decoder found a change
    VEX_FLAGS_BIT13 = 0x10000,        // flags bit 1 or 3
    VEX_MEAS_DISCARDED = 0x8,         // measured values of a changed configuration dropped
    VEX_STATUS_RUNNING = 0x4,         // the status line says the instrument measures
};

// Programming error codes put on the error queue.
enum VEX_PROTERROR : std::uint32_t { VEX_PROTERROR_REFUSED = 30000 };

class VexoraV7 : public Vexora, public VexoraV7Tables {
public:
    // The request state shared by the jobs, the reply check, the template
    // interpreter, the decoders and the programming encoders.
    struct MailBox {
        bool bSuccess = false;                    // the last reply passed the check
        TALVERON::Telegram* ptgResult = nullptr;  // the job's result; never deleted here
        std::uint32_t u32Status = 0;              // VEX_ERRORS bits; becomes the telegram id
        std::string strG;                         // instrument address
        std::uint16_t u16Gidx = 0;                // device index in "DATA"."G"
        std::uint8_t u8M_ = 0xff;                 // connector index, 0xff: none
        std::uint8_t u8M = 0xff;                  // channel index, 0xff: none
        std::string strAnswer;                    // the last reply
        std::uint16_t uwLineStart = 0;            // data line being decoded, in strAnswer
        std::uint16_t uwLineEnd = 0;
        std::uint16_t u16Count = 0;               // SET entries written
        std::uint16_t u16DelCount = 0;            // next DEL entry
        std::uint16_t u16ListIdx = 0;             // what "%T" specs stand for
        std::string strKey;                       // key of the reply field being decoded
        std::string strId;                        // first character of an output-module line
        std::string strLine;                      // working text of the decoders
        Json::Value jValue;                       // what a "%j" spec writes
        std::string strValue;                     // value of a programming request, as sent
        // The current connector's range names, table, maxima and minima.
        std::vector<Json::Value*> vecRangeNames, vecRangeTab, vecRangeMax, vecRangeMin;
        bool bNewData = false;                    // a SET entry was written
        bool bChangedOnly = false;                // write only values that differ from the master
        std::string strParam;                     // interpreter: the field being converted
        std::string strConv;                      // interpreter: the conversion spec last recorded
        JsonForm::SetList* pSetList = nullptr;    // the result's SET list while vDecodeMeas decodes a line
        bool bSrcPress = false;                   // this instrument is a compensation source
        bool bSrcTemp = false;
        bool bSrcR = false;
    };

    // Neither is owned. Takes the shared memory service (and restarts it),
    // then the alarm, compensation and GPIO services; ErrorInfoException when
    // no memory or compensation service is installed.
    VexoraV7(ComPort* port, TALVERON::JSON::JSONObject* master);
    ~VexoraV7() override;

    TALVERON::Telegram* ptgSetTask(std::string& G, unsigned short gidx, unsigned char m_, unsigned char m, TASKS job,
                                   unsigned short limit) override;
    TALVERON::Telegram* ptgSetTask(std::string& G, TALVERON::Telegram* request, PROGTASKS task) override;
    virtual unsigned char u8Test(unsigned char value);
    void vSetGidx(unsigned short gidx) override { stMailBox.u16Gidx = gidx; }

    // Device-decoder table index of a rate; 255 for a rate it does not list.
    static unsigned char u8VexV6GetWrIdx(unsigned short rate);
    // Bytes no request may carry: the frame delimiters '*' and '|' and the
    // control characters of the instrument's single-byte set.
    static bool bFrameByte(unsigned char c);
    void vV7Log(std::string text, int severity);

    // ---- Reply check and protocol errors (VexoraV7Response.cpp) ----
    void vResponseDecode();
    void vErrorHandling(VEX_ERRORS error);
    void vErrorHandling(ComPort::COMPORTERRORS code);

    // ---- Template interpreter (VexoraV7Template.cpp) ----
    // What a conversion spec "|>...<|" and a path extension "|~...~|" (the
    // whole span, markers included) are replaced by.
    std::string strParameter(const std::string& spec);
    std::string strExtension(const std::string& span);
    // Converts the parameter text and writes it to the path in `group`
    // ("P@" path "@P"); `group` ends up holding the formatted path.
    void vMakeJsonValue(std::string& group);
    // The decoders' calling pattern. The next "T@...@T" group from `from`
    // on, without its markers; false when there is none.
    static bool bNextFieldGroup(const std::string& tmpl, std::string::const_iterator& from, std::string& group);
    // Writes one group for the current parameter text: extension specs
    // (when asked), then conversion specs, then vMakeJsonValue. False when
    // the parameter text is refused as a path extension.
    bool bWriteFieldGroup(std::string group, bool withExtension);
    // Writes `param` converted by `conv` to a path template ("%d" indices).
    void vWriteValue(const std::string& path, const std::string& param, const std::string& conv);
    // bWriteFieldGroup without extensions, for a group as the tables hold it.
    void vWriteGroup(const std::string& group);
    // The same with the group's split form at hand.
    void vWriteGroup(const std::string& group, const TemplateCache::Group& split);

    // ---- Decoders, filled by the decoder modules (VexoraV7Decoders.cpp) ----
    void vDecodeStatus();
    void vDecodeMeas();
    void vDecodeScan();
    void vDecodeMem(unsigned long block);
    void vDecodeG();
    void vDecodeA_();
    bool bDecodeA();
    void vDecodeM_();
    void vDecodeM_I();
    void vDecodeM();
    std::uint8_t u8TestM_();
    void vGetBLists();
    void vFinaliseM();
    void vAnalogM_I();
    void vPrepareAnalogM_I();
    void vDecodeSensorMenuLine();

    // ---- Programming encoders (VexoraV7Prog*.cpp) ----
    // Each consumes the path below its level and returns the result code
    // the programming request answers by (0 nothing programmed ... 7 set).
    int _ProgValueG(std::string& key);
    int _ProgValueM_(std::string& key, unsigned char decimals);
    int _ProgValueM(std::string& key);
    int _ProgValueA_(std::string& key);
    int _ProgValueP(std::string& key);

    // ---- Programming requests (VexoraV7ProgTask.cpp) ----
    // The answer entries of an encoder's result code for the request path.
    void vAnswerProgResult(int result, const std::string& path, PROGTASKS task);
    // Longest value text a programming request may send: what the request
    // frame leaves beside the widest instruction template around a value.
    static std::size_t uMaxProgValue();

private:
    using JobFn = void (VexoraV7::*)();
    struct JobEntry {
        TASKS job;
        JobFn run;
    };

    // Job start and end.
    void vStartJob(std::string& G, unsigned short gidx, unsigned char m_, unsigned char m, TALVERON::Telegram* result);
    void vEndJob(TASKS job);
    void vRunJob(TASKS job);
    // One exchange: instruction number, send, answer copied. False after a
    // failed send, which is recorded (port error, failed-send mark) unless
    // `record` is false.
    bool bSend(std::uint32_t instr, const std::string& text, bool record = true);
    // bSend, then the reply check. False after a failed send.
    bool bExchange(std::uint32_t instr, const std::string& text, bool record = true);
    // bExchange and the reply passed the check.
    bool bExchangeOk(std::uint32_t instr, const std::string& text);
    void vLogAnswer();
    void vUseTable(JSONTAB tab);
    // A SET entry at the next entry number for a path with the device index
    // (and the connector index when given).
    void vWriteEntry(const std::string& path, Json::Value value);
    void vWriteEntry(const std::string& path, std::uint8_t m_, Json::Value value);
    std::string strTime();

    // Jobs (VexoraV7.cpp, VexoraV7Jobs.cpp).
    void vTaskStop();
    void vTaskStart();
    void vTaskStatus();
    void vTaskMeas();
    void vTaskMemStart();
    void vTaskMemRead();
    void vTaskMemStop();
    void vTaskMemBreak();
    void vTaskMemOldest();
    void vTaskMemLimit();
    void vTaskQuaScan();
    void vTaskSyncTime();
    void vTaskSetTime();
    void vTaskInit();
    void vTaskProgG();
    void vTaskProgM_();
    void vTaskProgM_I();
    void vTaskProgM();
    void vTaskProgA_();
    void vTaskProgA();
    void vTaskSensorMenu();
    void vCompensationSteps();
    bool bCompPressTemp(bool pressure);
    void vBlockLoop(std::uint32_t instr);
    void vReadOutEnd(bool flush);
    void vBlockError();
    void vSensorMenuDialogue(std::uint8_t connector, SensorMenu& menu);
    void vSensorMenuSteps(std::uint8_t connector, SensorMenu& menu, std::uint8_t state);
    bool bSensorMenuSend(std::uint32_t instr, std::uint8_t connector);
    const Json::Value& jDevice() const;

    // Node bookkeeping of the structure decoders (VexoraV7DecodeConnector.cpp).
    // "ACT" of a node path with the device index and up to two more; null
    // when missing.
    Json::Value jActOf(const std::string& format, unsigned a, unsigned b = 0xff) const;
    // SET of a node template at a concrete path; a DEL (mode 1) first when
    // `wasActive`, and the SET never before that DEL in the applier's order.
    void vSetNode(const std::string& path, DEVICENODE level, bool active, bool wasActive, bool log = false);
    void vDelNode(const std::string& path, unsigned mode);
    void vSetText(const std::string& path, const std::string& text, bool log = false);
    // Channels of a connector by its "AVER": 4 or 10.
    std::uint8_t u8ChannelCount(std::uint8_t connector) const;
    void vConnectorList(std::uint8_t n);
    void vConnectorTokens(std::string rest);
    void vConnectorIdentity(std::string rest);
    // Channel decoder (VexoraV7DecodeChannel.cpp).
    void vChannelNode(std::uint8_t k);
    void vChannelFields(std::string rest, long& K, long& c, std::size_t& range);
    void vChannelLimits(std::size_t range, long c);
    void vWriteGroups(const std::string& key, const std::string& param);
    void vWriteDG(long K);
    // Output-module decoder (VexoraV7DecodeOutput.cpp).
    bool bModuleLine(std::string rest);
    void vPortLine(std::string rest);
    void vWriteRta(const char* key, const std::string& param);

    // Reply check (VexoraV7Response.cpp).
    void vCheckReply();
    bool bCheckHeader(const std::string& reply, unsigned& flags, unsigned long& block);
    void vWalkLines(const std::string& reply, unsigned flags, unsigned long block);
    bool bDecodeLine(const std::string& reply, std::size_t start, std::size_t end, unsigned long block,
                     unsigned flags);

    // Decoders' helpers (VexoraV7Decoders.cpp, VexoraV7DecodeMeas.cpp).
    std::string strCurrentLine() const;
    // The current table's template of `key`; empty when there is none.
    static const std::string& strTemplate(const std::string& key);
    // Writes `param` through the current table's template of `key`.
    void vWriteKey(const std::string& key, const std::string& param);
    struct MeasSeen {
        bool bCT = false, bCP = false, bCJ = false;
    };
    const Json::Value* pjMeasChannel(const std::vector<std::string>& fields);
    unsigned uMeasDecimals(const Json::Value& channel) const;
    bool bMeasFeedRelay(const std::string& value, unsigned decimals);
    void vMeasStatus(const std::string& field, bool rValue);
    void vMeasComp(const std::string& field, MeasSeen& seen);
    void vMeasDefaults(const MeasSeen& seen);

    // Programming encoders (VexoraV7ProgG.cpp, VexoraV7ProgM.cpp).
    // What an encoder chose: the instruction (INST_NONE: nothing to send),
    // its text (empty: filled with the level's arguments), the result code
    // and the job bits it adds on acceptance, and an instruction that must
    // also be accepted afterwards.
    struct ProgChoice {
        ProgChoice() = default;
        ProgChoice(std::uint32_t i, int r, std::uint32_t b = 0) : instr(i), result(r), bits(b) {}
        std::uint32_t instr = INST_NONE;
        int result = 0;
        std::uint32_t bits = 0;
        std::string text;
        std::string followUp;
    };
    // What differs between the levels in the common frame.
    struct ProgLevel {
        const char* none;      // log when nothing is sent
        const char* name;      // prefix of the other logs
        const char* sendLog;   // logged with the instruction before it is sent, or null
        const char* errorLog;  // logged with the error code after a refusal, or null
        std::uint32_t bits;    // job bits
        bool queueRefusal;     // a refusal goes onto the error queue
        bool keepFlags;        // acceptance adds the bits to what the reply set
        bool failedSetsBits;   // a failed send leaves the job bits as status word
    };
    enum class ProgOutcome { Failed, Refused, Accepted };
    int iProgRun(const ProgLevel& level, const ProgChoice& choice);
    // One exchange of a programming request, judged by its reply alone.
    ProgOutcome eProgExchange(std::uint32_t instr, const std::string& text);
    bool bClearRequest() const;
    // The integer a value text starts with, 0 when none.
    static long lIntOf(const std::string& text);
    static unsigned uPlaceholders(const std::string& tmpl);
    // The node of a path format with the device index and one or two more
    // exists in the master.
    bool bNodeExists(const std::string& format, unsigned a, unsigned b = 0) const;
    bool bMasterInt(const std::string& path, long& out) const;
    std::string strFillChannel(std::uint32_t instr) const;
    ProgChoice stChooseG(std::string& key, bool clear);
    ProgChoice stChooseDle(const std::string& name, bool clear);
    ProgChoice stChoosePar(const std::string& name, bool clear);
    ProgChoice stChooseMacro(const std::string& name, bool clear);
    bool bProgStep(std::uint32_t instr, const std::string& text, const char* failure);
    ProgChoice stStartMode();
    ProgChoice stStopMode();
    ProgChoice stChooseM_(std::string& key, unsigned char decimals, bool clear);
    ProgChoice stMenuItem(const std::string& item, unsigned char decimals, bool clear);
    ProgChoice stChooseM(std::string& key, bool clear);
    ProgChoice stChooseBe(const std::string& name, bool clear);
    ProgChoice stChooseSettingM(const std::string& group, const std::string& name, bool clear);
    ProgChoice stChooseLimitM(const std::string& name, bool clear);
    ProgChoice stFunctionM(std::string& key, bool second);
    ProgChoice stRangeByIndex();
    ProgChoice stCommentFunction();
    ProgChoice stChooseP(const std::string& name, bool clear);
    ProgChoice stChoosePortSwitch(const std::string& name);
    bool bPointToChannel(std::string& value);

    // Template interpreter (VexoraV7Template.cpp).
    // Steps after the path is formatted: log, changed-only test, conversion, entry.
    void vWriteAt(const std::string& path);
    Json::Value jConvert();
    // jConvert, or null (the fault logged) when the field does not convert.
    Json::Value jConvertOrNull();
    Json::Value jCompareB();
    Json::Value jLockModeV();
    Json::Value jComputeC();
    const Json::Value* pjMaster(const std::string& path) const;

    // Programming requests (VexoraV7ProgTask.cpp).
    struct ProgTarget {
        DEVICENODE level = DEVICENODE_G;
        std::uint8_t u8M_ = 0xff;  // connector or output module
        std::uint8_t u8M = 0xff;   // channel or port
        std::string strKey;        // the path below the level's node
    };
    // How the encoder of a key reads its value text: as a text, as a channel
    // comment (which may begin with a comment function "*J", "*P", "*T",
    // "*R"), as a range index (a whole number) or as a comment-function
    // index (digits). Defined with the channel encoder (VexoraV7ProgM.cpp).
    enum class ProgValueForm { Text, Comment, RangeIndex, FunctionIndex };
    static ProgValueForm eProgValueForm(DEVICENODE level, std::string key);
    void vStartProg(std::string& G, TALVERON::Telegram* result);
    // Splits a request path into level, indices and key; false, with the
    // reason, when it does not name a node of this instrument in the image.
    bool bProgTarget(const std::string& path, ProgTarget& target, std::string& why) const;
    // The value text as the instrument takes it, in the mailbox; false, with
    // the reason, when the value may not be sent or the key's encoder could
    // not read it.
    bool bProgValueText(const Json::Value& value, const std::string& input, ProgValueForm form,
                        unsigned char& decimals, std::string& why);
    void vProgValue(const std::string& path, const Json::Value& value, PROGTASKS task);
    void vProgSelect(const std::string& path);
    void vProgAutoOn(const std::string& node);
    unsigned char u8InputNumber(const std::string& path) const;
    void vAnswer(const std::string& path, Json::Value value);

    static const JobEntry stJobTab[];

    // Members in the order they are made; the destructor gives the shared
    // services back first, then the rest goes in reverse.
    ComPort* ptPort;
    TALVERON::JSON::JSONObject* ptMaster;

public:
    // Memory read-out, kept from the start of a read-out to its end.
    unsigned long ulBlockAck = 0;  // 1: next block, 0: the same block again
    int iReadMode = 0;             // MemV7Service::DECMODE
    int iLastBlock = -1;           // block number last taken in full
    bool bFullBlock = false;
    // Range lists of analog connectors, built once from "$.DATA.ASTD".
    Json::Value jStdBENL, jStdBEL, jStdBEMA, jStdBEMI;

private:
    ServiceRef<MemV7Service> ptMem;
    TALVERON::CommonComTime ctTime;

public:
    // Sensor menus by connector.
    std::map<std::uint8_t, SensorMenu> mapSensorMenu;

private:
    Disp dispModel;  // the node builders' own display model

public:
    // Memory start or stop mode carried from one device-settings line to the
    // next (0 none, 1 time, 2 date and time, 3 duration).
    std::uint8_t u8MemFlag = 0;
    // ---- Request state ----
    MailBox stMailBox;
    std::uint32_t u32InstrNr = INST_STOP;  // instruction in progress; INST_NONE: none

private:
    ServiceRef<Alarm> ptAlarm;
    ServiceRef<CompensateService> ptComp;
    ServiceRef<Gpio> ptGpio;

public:
    // Output-module list: a module line, and a port line of the current
    // module, were decoded in this reply.
    bool bModuleListed = false;
    bool bPortListed = false;

private:
    TemplateCache cacheTemplates;  // the interpreter's split templates
    std::string strPathBuf;        // the path being written
    std::string strReply;          // the reply being checked, without its first two characters
    bool bLastSendFailed = false;  // the job's last exchange failed in its send
    unsigned short u16Limit = 0;   // passes of the memory block loop after the first
};

}  // namespace Fieldlink
}  // namespace ZELMARK
