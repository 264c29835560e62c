#pragma once
// The display-menu model: keeps the "$.DISP" subtree of the master JSON in
// step with the instruments. The shape of every menu node is learnt once from
// the master JSON (ptInit); afterwards no JSON document is edited here, every
// change is a SET or DEL entry of a telegram that the caller sends on.
//
// Disp.cpp: templates and node builders. DispWorker.cpp: the worker thread
// that rebuilds the parts following from the whole device image, the network
// and supply rows, and the battery estimate.

#include "JsonForm.h"
#include "Telegram.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <shared_mutex>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

class Disp {
public:
    // Supply values of vMenSVLine, in the order of their paths below.
    enum DISP_DATA {
        DISP_DATA_UV = 0,
        DISP_DATA_UW = 1,
        DISP_DATA_UU = 2,
        DISP_DATA_UC = 3,
        DISP_DATA_II = 4,
        DISP_DATA_IO = 5,
        DISP_DATA_ST = 6
    };

    // Names.
    inline static const std::string M_ = "M_";
    inline static const std::string M = "M";
    inline static const std::string A_ = "A_";
    inline static const std::string P = "P";
    inline static const std::string MEN = "MEN";
    inline static const std::string M_rowFM = "FM";
    inline static const std::string FMI = "I%02d";

    // Paths; "%d" takes the device, then the connector or output module, then
    // the channel or port index.
    inline static const std::string strPthRows = "$.DISP.ROWS";
    inline static const std::string strPthGeRows = "$.DISP.GE.MEN.ROWS";
    inline static const std::string strPthHpSvVal = "$.DISP.HP.MEN.SV.VAL";
    inline static const std::string strPthHpSnVal = "$.DISP.HP.MEN.SN.VAL";
    inline static const std::string strPthG = "$.DISP.G.MEN.MEN[*]";
    inline static const std::string strPthGi = "$.DISP.G.MEN.MEN[%d]";
    inline static const std::string strPthGM_ = "$.DISP.G.MEN.MEN[*].M_.MEN.MEN[*]";
    inline static const std::string strPthGiM_i = "$.DISP.G.MEN.MEN[%d].M_.MEN.MEN[%d]";
    inline static const std::string strPthGiM_iRows = "$.DISP.G.MEN.MEN[%d].M_.MEN.MEN[%d].ROWS";
    inline static const std::string strPthGiM_iFmMenRows = "$.DISP.G.MEN.MEN[%d].M_.MEN.MEN[%d].FM.MEN.ROWS";
    inline static const std::string strPthGM_M = "$.DISP.G.MEN.MEN[*].M_.MEN.MEN[*].M.MEN.MEN[*]";
    inline static const std::string strPthGiM_iMi = "$.DISP.G.MEN.MEN[%d].M_.MEN.MEN[%d].M.MEN.MEN[%d]";
    inline static const std::string strPthGiM_iMi_KkMenCp_Val =
        "$.DISP.G.MEN.MEN[%d].M_.MEN.MEN[%d].M.MEN.MEN[%d].KK.MEN.CP_.VAL";
    inline static const std::string strPthGiM_iMi_KkMenCt_Val =
        "$.DISP.G.MEN.MEN[%d].M_.MEN.MEN[%d].M.MEN.MEN[%d].KK.MEN.CT_.VAL";
    inline static const std::string strPthGA_ = "$.DISP.G.MEN.MEN[*].A_.MEN.MEN[*]";
    inline static const std::string strPthGiA_i = "$.DISP.G.MEN.MEN[%d].A_.MEN.MEN[%d]";
    inline static const std::string strPthGA_P = "$.DISP.G.MEN.MEN[*].A_.MEN.MEN[*].P.MEN.MEN[*]";
    inline static const std::string strPthGA_iPiRows = "$.DISP.G.MEN.MEN[%d].A_.MEN.MEN[%d].P.MEN.MEN[%d].ROWS";
    inline static const std::string strPthGiA_iPi = "$.DISP.G.MEN.MEN[%d].A_.MEN.MEN[%d].P.MEN.MEN[%d]";
    inline static const std::string strPthSVMenRows = "$.DISP.SV.MEN.ROWS";
    inline static const std::string strPthSV_UV = "$.DATA.SV.UV.VAL";
    inline static const std::string strPthSV_UW = "$.DATA.SV.UW.VAL";
    inline static const std::string strPthSV_UU = "$.DATA.SV.UU.VAL";
    inline static const std::string strPthSV_UC = "$.DATA.SV.UC.VAL";
    inline static const std::string strPthSV_II = "$.DATA.SV.II.VAL";
    inline static const std::string strPthSV_IO = "$.DATA.SV.IO.VAL";
    inline static const std::string strPthSV_T = "$.DATA.SV.ST.VAL";

    // Node and row templates, shared by every Disp; null until ptInit, and the
    // last ptInit wins. ptInit writes them under a lock that the builders and
    // the worker take to read them; other readers must not run beside a ptInit.
    inline static Json::Value jGStruct;
    inline static Json::Value jGAkkStruct;
    inline static Json::Value jM_Struct;
    inline static Json::Value jM_AkkStruct;
    inline static Json::Value jMStruct;
    inline static Json::Value jMAkkStruct;
    inline static Json::Value jA_Struct;
    inline static Json::Value jPStruct;
    inline static Json::Value j_ROWStruct;
    inline static Json::Value j_ROWStructTrans;
    inline static Json::Value j_GeROWStruct;
    inline static Json::Value j_GeROWStructDhcp;
    inline static Json::Value jM_ROWStruct;
    // Position of the row "FM" in jM_ROWStruct; 255 when it has none.
    inline static std::uint8_t u8FMidx = 255;

    Disp();
    // Interrupts the worker and waits for it.
    virtual ~Disp();
    Disp(const Disp&) = delete;
    Disp& operator=(const Disp&) = delete;

    // Learns the templates from the master JSON, starts the worker (once per
    // object) and returns the identification telegram: text1 + " " + text2
    // and the serial number for the info menu.
    TALVERON::type_pTelegram ptInit(const Json::Value& master, const std::string& text1, const std::string& text2,
                                    const std::string& serial);

    // ---- Node builders ----
    // Each writes at most one entry, at `idx`, and then advances `idx`. Index
    // 255 marks a level as absent; a deeper level given below an absent one
    // writes nothing and is logged.

    // SET of the node template of the deepest level given (channel, connector
    // or device), the battery variant when `battery` is set.
    static void vAdd(TALVERON::Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t c,
                     std::uint8_t m, bool battery);
    // The same node set to null.
    static void vDeactivate(TALVERON::Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t c,
                            std::uint8_t m);
    // A DEL entry of the same node.
    static void vDelete(TALVERON::Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t c,
                        std::uint8_t m, unsigned int mode);
    // SET of the port node (p given) or the output-module node (a given).
    static void vAddA(TALVERON::Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t a,
                      std::uint8_t p);
    static void vDeactivateA(TALVERON::Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t a,
                             std::uint8_t p);
    // SET of a port's row list by port kind: 'R' relay, 'D' analog output,
    // 'T' trigger; any other kind gives an empty list.
    static void vSetPortRows(TALVERON::Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t a,
                             std::uint8_t p, std::uint8_t kind);
    // SET of a channel's compensation row: "?P" the CP_ value, "?T" the CT_
    // value; any other code writes nothing.
    static void vSetChanComp(TALVERON::Telegram* telegram, unsigned short& idx, unsigned short g, std::uint8_t c,
                             std::uint8_t m, const std::string& code, bool value);
    // The same into a SET list kept for a run of entries.
    static void vSetChanComp(JsonForm::SetList& list, unsigned short& idx, unsigned short g, std::uint8_t c,
                             std::uint8_t m, const std::string& code, bool value);
    // SET of a supply value: value / 100 as "%1.2f", or "----" when bit 7 of
    // `flags` is set. A `which` outside 0 to 6 writes nothing and is logged.
    static void vMenSVLine(DISP_DATA which, long value, std::uint8_t flags, TALVERON::Telegram* telegram,
                           unsigned int& idx);
    static void vDispLog(const std::string& text, int severity);
    // A path format with its "%d" (or "%02d") placeholders filled in order.
    static std::string strPath(const std::string& format, unsigned a, unsigned b = 0, unsigned c = 0);

    // ---- Worker ----

    // True while the worker builds a telegram.
    bool bCheckWorking();
    // Hands the worker a copy of the master JSON. False, with nothing stored,
    // while it is working, and for good once it has ended.
    bool bSetNewData(const Json::Value& master);
    // Waits until the worker is idle, then stores the mode and flags new
    // work. False, with nothing stored, when it is still busy after `limit`.
    bool vSetTransparentMode(bool on, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The telegram of the last pass, once: `ready` true and the telegram, or
    // `ready` false and null while none is finished.
    TALVERON::type_pTelegram ptgGet(bool& ready);

    // Test seam: called with the data copy at the start of every pass (none
    // by default); what it throws ends the worker as a fault of the pass would.
    using PassProbe = void (*)(const Json::Value& data);
    void vSetPassProbe(PassProbe probe);

    // ---- Network and supply rows, battery estimate ----

    // SET of the network rows: the DHCP set or the full set, with "APP" appended when `withApp`.
    static TALVERON::type_pTelegram ptSwitchDhcp(bool dhcp, bool withApp);
    // SET of "$.DATA.SV.LZ.VAL": the estimated battery minutes, or "- - -".
    // The estimate keeps its state between calls (shared by every Disp).
    static TALVERON::type_pTelegram ptgGetAkkuCalculation(const Json::Value& master);
    // DEL entries, from the last row down, of the supply rows from the last
    // "REF" row on; none when there is no "REF" row.
    static TALVERON::type_pTelegram ptDeactivateSVakku(const Json::Value& master);

private:
    // Guards the templates: ptInit writes under it exclusively, readers share it.
    static std::shared_mutex& templateMutex();
    static void vLearnTemplates(const Json::Value& master);

    void vDispThread();
    void vRunPass(bool& lastTransparent);
    void vEndPass(TALVERON::type_pTelegram result, bool workerEnds = false);

    boost::mutex mtx;                  // guards the flag changes, the data copy and the result
    boost::condition_variable cvState; // new data, and the end of a pass
    boost::thread thWorker;
    std::atomic<bool> bNewData{false};
    std::atomic<bool> bWorking{false};
    std::atomic<bool> bTransparent{false};
    std::atomic<bool> bTelegramReady{false};
    std::atomic<bool> bWorkerEnded{false};  // set once by the worker's handlers; no pass follows
    std::atomic<PassProbe> pfPassProbe{nullptr};
    TALVERON::type_pTelegram ptResult;
    Json::Value jData;  // written only while the worker is idle; read by the worker in its pass
};

}  // namespace Fieldlink
}  // namespace ZELMARK
