#pragma once
// The device side's JSON vocabulary and the writers of instruction telegrams.
//
// The texts are inline static members so that they are initialised before any
// static of a file that includes this header.

#include "Telegram.h"

#include <json/value.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

namespace ZELMARK {
namespace Fieldlink {

// Node level of the master JSON.
enum DEVICENODE : int { DEVICENODE_G = 0, DEVICENODE_M = 1, DEVICENODE_M_ = 2, DEVICENODE_A_ = 3, DEVICENODE_P = 4 };

// Selector of a JsonForm's reply-key table.
enum JSONTAB : int { JSONTAB_G = 1, JSONTAB_M_ = 2, JSONTAB_M_I = 3, JSONTAB_M_ID = 4, JSONTAB_M = 5, JSONTAB_MEAS = 6 };

class JsonForm {
public:
    // Telegram templates.
    inline static const std::string strDataInstrSetValRaw =
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":null},"MODE":0,"VAL":null}]}}})";
    inline static const std::string strDataInstrDelValRaw =
        R"({"INST":{"DEL":{"VAL":[{"DEST":{"PATH":null},"MODE":0}]}}})";
    inline static const std::string strInstrSetMem =
        R"({"INST":{"SET":{"MEM":[{"FILE":null,"SRC": 1,"ID":-1,"ATR": 10,"ADR":[null],"DIM":[null],"KB":[null],"DU":[null]}]}}})";
    inline static const std::string strInstrSetMem_i = R"({"SRC": 1,"ID":-1,"ATR": 10,"DU":[null]})";
    inline static const std::string strQdScanDummy =
        R"({"INST":{"SET":{"VAL":[{"DEST":{"PATH":"$.DATA.G[%d].TRAN.RESP"},"MODE":0,"VAL":""}]}}})";

    // Targets and values of a request telegram's SET entries, in entry order.
    inline static const std::string strPthInstrSetPath = "$.INST.SET.VAL[*].DEST.PATH";
    inline static const std::string strPthInstrSetVal = "$.INST.SET.VAL[*].VAL";

    // ---- Writers of instruction entries ----

    // Write SET entry `index` of "INST"."SET"."VAL": a copy of entry 0 with
    // its own path, value and mode. Callers count the entries of one telegram
    // (SET and DEL together) and pass 0, 1, 2, ... in turn.
    static void vInstrSetVal(Json::Value& root, unsigned int index, std::string& path, const Json::Value& value,
                             unsigned int mode, bool log);
    static void vInstrSetVal(TALVERON::Telegram* telegram, unsigned int index, std::string path,
                             const Json::Value& value, unsigned int mode, bool log);
    // The path template with its indices filled in, as boost::format(format) % index ...
    // gives it (and throws it); a template whose directives are one "%d" or
    // "%0Nd" per index is filled without the formatter.
    static std::string strFillIndices(const std::string& format, std::initializer_list<unsigned> indices);
    // The same, taking the value over.
    static void vInstrSetVal(Json::Value& root, unsigned int index, const std::string& path, Json::Value&& value,
                             unsigned int mode, bool log);
    // The SET list of one body for a run of entries written as vInstrSetVal
    // writes them, the list found and entry 0 read once instead of per
    // entry. It holds a reference into the body: it serves only while
    // nothing replaces the body's members or changes entry 0 other than
    // through these writers. vInstrSetVal writes through one of its own.
    class SetList {
    public:
        explicit SetList(Json::Value& root) : jRoot(root) {}
        void vWrite(unsigned int index, const std::string& path, Json::Value&& value, unsigned int mode);
        void vWrite(unsigned int index, const std::string& path, const Json::Value& value, unsigned int mode);

    private:
        template <class Value>
        void write(unsigned int index, const std::string& path, Value&& value, unsigned int mode);
        Json::Value& list();
        bool bBareEntry0();

        Json::Value& jRoot;
        Json::Value* pjList = nullptr;  // found on first use
        enum class Entry0 { Unread, Bare, Other } eEntry0 = Entry0::Unread;
    };

    // Write DEL entry `index` of "INST"."DEL"."VAL".
    static void vInstrDelVal(Json::Value& root, unsigned int index, std::string& path, unsigned int mode);
    static void vInstrDelVal(TALVERON::Telegram* telegram, unsigned int index, std::string path, unsigned int mode);

    // ---- Vocabulary: key names, paths, node templates, reply-key tables (JsonForm.cpp) ----

    // Key names, addressed by index; texts with "%d" or "%s" are formats.
    inline static const std::string strJS[189] = {
        "INI", "CONFIG", "FILES", "DATABASE", "DATABASE_MEASURE", "MAXDATABASEFILESIZE", "SERV", "DATA", "DISP", "G",  // 0-9
        "G[%d]", "M_", "M_[%d]", "M%s%d", "M", "M[%d]", "M%s%d_%d", "A_", "A_[%d]", "A%d",  // 10-19
        "P", "P[%d]", "P%d%d", "GB", "DA", "UZ", "DLE", "SV", "DTBS", "DSEL",  // 20-29
        "SIZE", "LOG", "ZYK", "ZYKS", "WR", "AZV", "AZ", "AZS", "REF", "STAM",  // 30-39
        "STOM", "STAZ", "STAD", "STOZ", "STOD", "MD", "DT", "COM", "MAK", "M5",  // 40-49
        "M6", "M7", "M8", "M9", "PAR", "FR", "CST", "S", "HY", "US",  // 50-59
        "CMP", "LD", "TK", "KG", "KAL", "FM", "MEN", "KF", "KINT", "BEZ",  // 60-69
        "KB", "FSEL", "MDP", "DMP", "MM", "MAU", "AF", "ZF", "VM", "VM1",  // 70-79
        "VM2", "VM3", "VM4", "VM5", "VM6", "VM7", "GW", "GWMA", "GWMI", "GACT",  // 80-89
        "AH", "AL", "RH", "RL", "AOUT", "AA", "AE", "SK", "BA", "FA",  // 90-99
        "EX", "KW", "NP", "ST", "EOF", "EFA", "Q", "ACT", "DL", "AVER",  // 100-109
        "MEAS", "STOP", "START", "Stop", "Start", "STST", "SSQN", "SCQN", "MOQN", "AUT",  // 110-119
        "VAL", "INP", "MODE", "DG", "DP", "AP", "FILE", "ADR", "BE", "B",  // 120-129
        "DIM", "EF1", "EF2", "EF3", "EF4", "EF5", "EF7", "EF8", "B1", "B2",  // 130-139
        "MPX", "DU", "INST", "SET", "DEL", "MEM", "DEST", "PATH", "T", "ID",  // 140-149
        "FCT", "FCT_", "MMW", "ZERT", "ZER", "ADJ", "SW", "CMAW", "CMIW", "CMTW",  // 150-159
        "CAW", "STAT", "INFO", "VER", "GA", "TR", "IP", "DHCP", "IPA", "SNET",  // 160-169
        "GTW", "APP", "TREL", "TDAC", "VREL", "VDAC", "VTRN", "VTRM", "INV", "CONT",  // 170-179
        "REL", "ACH", "WD", "%d_%d", "A_CT", "AACT", "V", "RTA", "RTA[%d]",  // 180-188
    };

    // JSON paths. "%d" placeholders take the instrument, then the connector
    // or output module, then the channel or port index.

    // Box settings ("INI").
    inline static const std::string strPthIniConfDtbSize = "$.INI.CONFIG.DATABASE.MAXDATABASEFILESIZE";
    inline static const std::string strPthIniFileMeas = "$.INI.FILES.DATABASE_MEASURE";
    inline static const std::string strPthIniConfLogfileLL = "$.INI.CONFIG.LOGFILE.LOGLEVEL";
    inline static const std::string strPthIniConfConnGaConn = "$.INI.CONFIG.CONNECTION.CONNECTION_GA";
    inline static const std::string strPthIniConfConnTraConn = "$.INI.CONFIG.CONNECTION.CONNECTION_TR";

    // Box services and state ("SERV").
    inline static const std::string strPthServInfoCdat = "$.SERV.INFO.CDAT";
    inline static const std::string strPthServNetSSID = "$.SERV.NET.SSID";
    inline static const std::string strPthServStatRdyVal = "$.SERV.STAT.RDY.VAL";
    inline static const std::string strPthServStatMeasVal = "$.SERV.STAT.MEAS.VAL";
    inline static const std::string strPthServStatMeasStaT = "$.SERV.STAT.MEAS.STAT";
    inline static const std::string strPthServStatMeasStoT = "$.SERV.STAT.MEAS.STOT";
    inline static const std::string strPthServStatMeasLimT = "$.SERV.STAT.MEAS.LIMT";
    inline static const std::string strPthServStatMeasAdr = "$.SERV.STAT.MEAS.ADR";
    inline static const std::string strPthServStatMeasDim = "$.SERV.STAT.MEAS.DIM";
    inline static const std::string strPthServStatMeasKb = "$.SERV.STAT.MEAS.KB";
    inline static const std::string strPthServStatMeasId = "$.SERV.STAT.MEAS.ID";
    inline static const std::string strPthServStatMeasFile = "$.SERV.STAT.MEAS.FILE.VAL";
    inline static const std::string strPthServStatMeasDtb = "$.SERV.STAT.MEAS.DTB";
    inline static const std::string strPthServFctStStT = "$.SERV.FCT.STST.T";
    inline static const std::string strPthServFctStStID = "$.SERV.FCT.STST.ID";
    inline static const std::string strPthServFctMoqnVal = "$.SERV.FCT.MOQN.VAL";

    // Client data that answers to programming requests write ("CLNT").
    inline static const std::string strPthClntDataGi = "$.CLNT.DATA.GI";
    inline static const std::string strPthClntDataM_i = "$.CLNT.DATA.M_I";
    inline static const std::string strPthClntDataMi = "$.CLNT.DATA.MI";
    inline static const std::string strPthClntDataA_i = "$.CLNT.DATA.A_I";
    inline static const std::string strPthClntDataPi = "$.CLNT.DATA.PI";

    // Display menus.
    inline static const std::string strPthDisp = "$.DISP";

    // Instruments ("DATA"."G"); "[?(@.DL == ...)]" separates data loggers from the others.
    inline static const std::string strPthDataGCT = "$.DATA.GCT";
    inline static const std::string strPthDataGAct = "$.DATA.G[%d].ACT";
    inline static const std::string strPthDataGDl = "$.DATA.G[%d].DL";
    inline static const std::string strPthDataGGchg = "$.DATA.G[%d].GCHG";
    inline static const std::string strPthDataGMchg = "$.DATA.G[%d].MCHG";
    inline static const std::string strPthDataGMact = "$.DATA.G[%d].MACT";
    inline static const std::string strPthDataGFctStStT = "$.DATA.G[%d].FCT.STST.T";
    inline static const std::string strPthDataGM_root = "$.DATA.G[%d].M_";
    inline static const std::string strPthDataGVVal = "$.DATA.G[*].V.VAL";
    inline static const std::string strPthDataGAdr = "$.DATA.G[*].ADR";
    inline static const std::string strPthDataGM_CT = "$.DATA.G[%d].M_CT";
    inline static const std::string strPthDataGA_CT = "$.DATA.G[%d].A_CT";
    inline static const std::string strPthDataGDleZykVal = "$.DATA.G[%d].DLE.ZYK.VAL";
    inline static const std::string strPthDataGDleZyksVal = "$.DATA.G[%d].DLE.ZYKS.VAL";
    inline static const std::string strPthDataGDleAZVVal = "$.DATA.G[%d].DLE.AZV.VAL";
    inline static const std::string strPthDataGDleAZVal = "$.DATA.G[%d].DLE.AZ.VAL";
    inline static const std::string strPthDataGDleAZSVal = "$.DATA.G[%d].DLE.AZS.VAL";
    inline static const std::string strPthDataGDleZykVal_dl = "$.DATA.G[?(@.DL == true)].DLE.ZYK.VAL";
    inline static const std::string strPthDataGDleZyksVal_dl = "$.DATA.G[?(@.DL == true)].DLE.ZYKS.VAL";
    inline static const std::string strPthDataGDleAZVVal_dl = "$.DATA.G[?(@.DL == true)].DLE.AZV.VAL";
    inline static const std::string strPthDataGDleAZVal_dl = "$.DATA.G[?(@.DL == true)].DLE.AZ.VAL";
    inline static const std::string strPthDataGDleAZSVal_dl = "$.DATA.G[?(@.DL == true)].DLE.AZS.VAL";
    inline static const std::string strPthDataGBtab = "$.DATA.G[%d].BTAB";
    inline static const std::string strPthDataGTranResp = "$.DATA.G[%d].TRAN.RESP";
    inline static const std::string strPthDataGCmpLdInpAut = "$.DATA.G[%d].CMP.LD.INP.AUT";
    inline static const std::string strPthDataGCmpTkInpAut = "$.DATA.G[%d].CMP.TK.INP.AUT";
    inline static const std::string strPthDataGAkkuLma_ndl = "$.DATA.G[?(@.DL == false)].AKKU.LMA.VAL";
    inline static const std::string strPthDataGAkkuLmb_ndl = "$.DATA.G[?(@.DL == false)].AKKU.LMB.VAL";
    inline static const std::string strPthDataGAkkuRka_ndl = "$.DATA.G[?(@.DL == false)].AKKU.RKA.VAL";
    inline static const std::string strPthDataGAkkuRkb_ndl = "$.DATA.G[?(@.DL == false)].AKKU.RKB.VAL";
    inline static const std::string strPthDataGAkkuAka_ndl = "$.DATA.G[?(@.DL == false)].AKKU.AKA.VAL";
    inline static const std::string strPthDataGAkkuLsa_ndl = "$.DATA.G[?(@.DL == false)].AKKU.LSA.VAL";
    inline static const std::string strPthDataGAkkuLsb_ndl = "$.DATA.G[?(@.DL == false)].AKKU.LSB.VAL";

    // Box data below "DATA".
    inline static const std::string strPthDataIniDtbsDselVal = "$.DATA.INI.DTBS.DSEL.VAL";
    inline static const std::string strPthDataIniDtbsDselWarn = "$.DATA.INI.DTBS.DSEL.WARN";
    inline static const std::string strPthDataIniDtbsDuncUnc = "$.DATA.INI.DTBS.DUNC.UNC";
    inline static const std::string strPthDataIniDtbsDuncDepa = "$.DATA.INI.DTBS.DUNC.DEPA";
    inline static const std::string strPthDataIniDtbsDuncWarn = "$.DATA.INI.DTBS.DUNC.WARN";
    inline static const std::string strPthDataIniDtbsSizeVal = "$.DATA.INI.DTBS.SIZE.VAL";
    inline static const std::string strPthDataIniDtbsSizeWarn = "$.DATA.INI.DTBS.SIZE.WARN";
    inline static const std::string strPthDataIniLogVal = "$.DATA.INI.LOG.VAL";
    inline static const std::string strPthDataIniGaVal = "$.DATA.INI.GA.VAL";
    inline static const std::string strPthDataIniTrVal = "$.DATA.INI.TR.VAL";
    inline static const std::string strPthDataDleDtVal = "$.DATA.DLE.DT.VAL";
    inline static const std::string strPthDataDleUzVal = "$.DATA.DLE.UZ.VAL";
    inline static const std::string strPthDataDleDaVal = "$.DATA.DLE.DA.VAL";
    inline static const std::string strPthDataDleZykVal = "$.DATA.DLE.ZYK.VAL";
    inline static const std::string strPthDataDleZyksVal = "$.DATA.DLE.ZYKS.VAL";
    inline static const std::string strPthDataDleAzvVal = "$.DATA.DLE.AZV.VAL";
    inline static const std::string strPthDataDleAzVal = "$.DATA.DLE.AZ.VAL";
    inline static const std::string strPthDataDleAzsVal = "$.DATA.DLE.AZS.VAL";
    inline static const std::string strPthDataAstdRin_ = "$.DATA.ASTD.RIN[*]";
    inline static const std::string strPthDataAstdRtrn_ = "$.DATA.ASTD.RTRN[*]";
    inline static const std::string strPthDataAstdRtab_ = "$.DATA.ASTD.RTAB[*]";
    inline static const std::string strPthDataSemTd0InpAut = "$.DATA.SEM.TD[0].INP.AUT";
    inline static const std::string strPthDataIpDhcpVal = "$.DATA.IP.DHCP.VAL";
    inline static const std::string strPthDataIpIpaVal = "$.DATA.IP.IPA.VAL";
    inline static const std::string strPthDataIPSnetVal = "$.DATA.IP.SNET.VAL";
    inline static const std::string strPthDataIPGtwVal = "$.DATA.IP.GTW.VAL";
    inline static const std::string strPthDataIPAppVal = "$.DATA.IP.APP.VAL";

    // Connectors.
    inline static const std::string strPthDataGM_ = "$.DATA.G[%d].M_[%d]";
    inline static const std::string strPthDataGM_ACT = "$.DATA.G[%d].M_[%d].ACT";
    inline static const std::string strPthDataGM_MCT = "$.DATA.G[%d].M_[%d].MCT";
    inline static const std::string strPthDataGM_ADR = "$.DATA.G[%d].M_[%d].ADR";
    inline static const std::string strPthDataGM_ADRact = "$.DATA.G[%d].M_[?(@.ACT == true)].ADR";
    inline static const std::string strPthDataGM_BENL_ = "$.DATA.G[%d].M_[%d].BENL[*]";
    inline static const std::string strPthDataGM_BEL = "$.DATA.G[%d].M_[%d].BEL";
    inline static const std::string strPthDataGM_BEMA = "$.DATA.G[%d].M_[%d].BEMA[*]";
    inline static const std::string strPthDataGM_BEMI = "$.DATA.G[%d].M_[%d].BEMI[*]";
    inline static const std::string strPthDataGM_FmIcnt = "$.DATA.G[%d].M_[%d].FM.ICNT";
    inline static const std::string strPthDataGM_FmIchg = "$.DATA.G[%d].M_[%d].FM.ICHG";
    inline static const std::string strPthDataGM_FmMenI = "$.DATA.G[%d].M_[%d].FM.MEN.I%02d";

    // Output modules.
    inline static const std::string strPthDataGA_ = "$.DATA.G[%d].A_[%d]";
    inline static const std::string strPthDataGA_ACT = "$.DATA.G[%d].A_[%d].ACT";
    inline static const std::string strPthDataGA_PCT = "$.DATA.G[%d].A_[%d].PCT";
    inline static const std::string strPthDataGA_ADR = "$.DATA.G[%d].A_[%d].ADR";
    inline static const std::string strPthDataGA_ADRact = "$.DATA.G[%d].A_[?(@.ACT == true)].ADR";

    // Measuring channels.
    inline static const std::string strPthDataGM_M = "$.DATA.G[%d].M_[%d].M[%d]";
    inline static const std::string strPthDataGM_MACT = "$.DATA.G[%d].M_[%d].M[%d].ACT";
    inline static const std::string strPthDataGM_MADR = "$.DATA.G[%d].M_[%d].M[%d].ADR";
    inline static const std::string strPthDataGM_MADR_act = "$.DATA.G[%d].M_[?(@.ACT == true)].M[?(@.ACT == true)].ADR";
    inline static const std::string strPthDataGM_MDP = "$.DATA.G[%d].M_[%d].M[%d].DP";
    inline static const std::string strPthDataGM_MDPF = "$.DATA.G[%d].M_[%d].M[%d].DPF";
    inline static const std::string strPthDataGM_MAP = "$.DATA.G[%d].M_[%d].M[%d].AP";
    inline static const std::string strPthDataGM_MMAX = "$.DATA.G[%d].M_[%d].M[%d].MAX";
    inline static const std::string strPthDataGM_MMIN = "$.DATA.G[%d].M_[%d].M[%d].MIN";
    inline static const std::string strPthDataGM_MBVAL = "$.DATA.G[%d].M_[%d].M[%d].B.VAL";
    inline static const std::string strPthDataGM_MBEDIMVAL = "$.DATA.G[%d].M_[%d].M[%d].BE.DIM.VAL";
    inline static const std::string strPthDataGM_MBEINPTAB = "$.DATA.G[%d].M_[%d].M[%d].BE.B.INP.TAB";
    inline static const std::string strPthDataGM_MBEZKBVAL = "$.DATA.G[%d].M_[%d].M[%d].BEZ.KB.VAL";
    inline static const std::string strPthDataGM_MSKEXINPMIN = "$.DATA.G[%d].M_[%d].M[%d].SK.EX.INP.MIN";
    inline static const std::string strPthDagaGM_MSKBAINPMIN = "$.DATA.G[%d].M_[%d].M[%d].SK.BA.INP.MIN";
    inline static const std::string strPthDagaGM_MSKBAINPMAX = "$.DATA.G[%d].M_[%d].M[%d].SK.BA.INP.MAX";
    inline static const std::string strPthDagaGM_MKWNPINPMIN = "$.DATA.G[%d].M_[%d].M[%d].KW.NP.INP.MIN";
    inline static const std::string strPthDagaGM_MKWNPINPMAX = "$.DATA.G[%d].M_[%d].M[%d].KW.NP.INP.MAX";
    inline static const std::string strPthDataGM_MMVMWVAL = "$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL";

    // Output ports.
    inline static const std::string strPthDataGA_P = "$.DATA.G[%d].A_[%d].P[%d]";
    inline static const std::string strPthDataGA_PACT = "$.DATA.G[%d].A_[%d].P[%d].ACT";
    inline static const std::string strPthDataGA_PADR = "$.DATA.G[%d].A_[%d].P[%d].ADR";
    inline static const std::string strPthDataGA_PADR_act = "$.DATA.G[%d].A_[?(@.ACT == true)].P[?(@.ACT == true)].ADR";
    inline static const std::string strPthDataGA_PINV = "$.DATA.G[%d].A_[%d].P[%d].INV.VAL";
    inline static const std::string strPthDataGA_PVREL = "$.DATA.G[%d].A_[%d].P[%d].VREL.VAL";
    inline static const std::string strPthDataGA_TDAC = "$.DATA.G[%d].A_[%d].P[%d].TDAC.VAL";
    inline static const std::string strPthDataGA_PVAR = "$.DATA.G[%d].A_[%d].P[%d].VAR.PATH";

    // Storage.
    inline static const std::string strPthMemMtabFile = "$.MEM.MTAB[*].FILE";

    // Second device list ("DATA"."RTA").
    inline static const std::string strPthDataRTAVVal = "$.DATA.RTA[*].V.VAL";
    inline static const std::string strPthDataRTAAdr = "$.DATA.RTA[*].ADR";

    // Empty node forms: the node of something absent.
    inline static const std::string strGStruct = R"({"ACT":false,"DL":false,"ADR":null,"GB":{"VAL":null}})";
    inline static const std::string strM_Struct =
        R"({"ACT":false,"ADR":null,"TYP":{"VAL":null},"DESC":{"VAL":null},"V":{"VAL":null},"SN":{"VAL":null},)"
        R"("MCT":1,"M":[{"ACT":false,"ADR":null,"BEZ":{"KB":{"VAL":null}},"B":{"VAL":null},)"
        R"("BE":{"B":{"VAL":null},"DIM":{"VAL":null}}}]})";
    inline static const std::string strMStruct =
        R"({"ACT":false,"ADR":null,"BEZ":{"KB":{"VAL":null}},"B":{"VAL":null},)"
        R"("BE":{"B":{"VAL":null},"DIM":{"VAL":null}}})";
    inline static const std::string strA_Struct =
        R"({"ACT":false,"ADR":null,"TYP":{"VAL":null},"DESC":{"VAL":null},"PCT":1,)"
        R"("P":[{"ACT":false,"ADR":null,"DESC":{"VAL":null},"TYP":{"VAL":null}}]})";
    inline static const std::string strPStruct =
        R"({"ACT":false,"ADR":null,"DESC":{"VAL":null},"TYP":{"VAL":null}})";

    // Input forms of sensor-menu values (printf-style formats).
    // "TAB": the choice list, quoted texts separated by commas.
    inline static const std::string strINP_Ti = R"({"AUT":2,"MODE":"TI","TAB":[%s]})";
    // "DG" digits, "DP" decimal places, "MIN" and "MAX" as texts.
    inline static const std::string strINP_Z = R"({"AUT":2,"MODE":"Z","DG":%d,"DP":%d,"MIN":"%s","MAX":"%s"})";
    inline static const std::string strINP_N = R"({"AUT":2,"MODE":"N","DG":%d,"DP":%d,"MIN":"%s","MAX":"%s"})";
    // "DG" digits; up to 20 characters of the class, the last one the degree sign (UTF-8).
    inline static const std::string strINP_A =
        R"({"AUT":2,"MODE":"A","DG":%d,"REGX":"^[!#%%'*-/0-9:<>A-Z^_a-z|)" "\xC2\xB0" R"(]{0,20}$"})";
    inline static const std::string strINP_Yc = R"({"AUT":2,"MODE":"YC"})";

    // The node template of a level: the active form when `active` is set, else
    // the empty form; a level above 4 gives the empty instrument form. Null
    // before the first ptgInit. The reference stays valid for the life of the
    // process, also after a later ptgInit has published new forms.
    static const Json::Value& jGetDeviceNode(DEVICENODE level, bool active);

    // Fills the node templates from the master JSON root (the active forms
    // from its first instrument "DATA"."G"[0]) and returns the first telegram
    // of the device side, which blanks instrument 0. Readers of the templates
    // on other threads see either the previous or the new forms.
    static TALVERON::type_pTelegram ptgInit(const Json::Value& master);

    // Reply-key tables: reply key to reply template. Filled before any code of
    // the library runs, only read afterwards. A template joins field groups
    // "T@"..."@T", paths "P@"..."@P" and conversions "|>"..."<|".

    // Device programming data.
    inline static const std::map<std::string, std::string> mapGInstr = {
        {"T@", "T@@T"},
        {"ADR", "T@P@$.DATA.G[%d].ADR@P|>%s<|@T"},
        {"MA", "T@P@$.DATA.G[%d].MA@P|>%d<|@T"},
        {"MDI", "T@P@$.DATA.G[%d].MDI@P|>%d<|@T"},
        {"TYP", "T@P@$.DATA.G[%d].TYP.VAL@P|>%s<|@T"},
        {"V", "T@P@$.DATA.G[%d].V.VAL@P|>%s<|@T"},
        {"OPT", "T@P@$.DATA.G[%d].OPT.VAL@P|>%s<|@T"},
        {"SN", "T@P@$.DATA.G[%d].SN.VAL@P|>%s<|@T"},
        {"GB", "T@P@$.DATA.G[%d].GB.VAL@P|>%s<|@T"},
        {"ZYK", "T@P@$.DATA.G[%d].DLE.ZYK.VAL@P|>%s<|@T"},
        {"ZYKS", "T@P@$.DATA.G[%d].DLE.ZYKS.VAL@P|>%b<|@T"},
        {"WR", "T@P@$.DATA.G[%d].DLE.WR.VAL@P|>%d<|@T"},
        {"AZV", "T@P@$.DATA.G[%d].DLE.AZV.VAL@P|>%d<|@T"},
        {"AZ", "T@P@$.DATA.G[%d].DLE.AZ.VAL@P|>%2.3f<|@T"},
        {"AZS", "T@P@$.DATA.G[%d].DLE.AZS.VAL@P|>%b<|@T"},
        {"AZA", "T@P@$.DATA.G[%d].DLE.AZA.VAL@P|>%b<|@T"},
        {"AM", "T@P@$.DATA.G[%d].DLE.AM.VAL@P|>%d<|@T"},
        {"SD", "T@P@$.DATA.G[%d].DLE.SD.VAL@P|>%3.0f<|@T"},
        {"NR", "T@P@$.DATA.G[%d].DLE.NR.VAL@P|>%s<|@T"},
        {"NRA", "T@P@$.DATA.G[%d].DLE.NRA.VAL@P|>%b<|@T"},
        {"STAM", "T@P@$.DATA.G[%d].DLE.STAM.VAL@P|>%d<|@T"},
        {"STAZ", "T@P@$.DATA.G[%d].DLE.STAZ.VAL@P|>%s<|@T"},
        {"STAZH", "T@P@$.DATA.G[%d].DLE.STAZ.HIDD@P|>%b<|@T"},
        {"STAD", "T@P@$.DATA.G[%d].DLE.STAD.VAL@P|>%s<|@T"},
        {"STADH", "T@P@$.DATA.G[%d].DLE.STAD.HIDD@P|>%b<|@T"},
        {"STOM", "T@P@$.DATA.G[%d].DLE.STOM.VAL@P|>%d<|@T"},
        {"STOZ", "T@P@$.DATA.G[%d].DLE.STOZ.VAL@P|>%s<|@T"},
        {"STOZH", "T@P@$.DATA.G[%d].DLE.STOZ.HIDD@P|>%b<|@T"},
        {"STOD", "T@P@$.DATA.G[%d].DLE.STOD.VAL@P|>%s<|@T"},
        {"STODH", "T@P@$.DATA.G[%d].DLE.STOD.HIDD@P|>%b<|@T"},
        {"MD", "T@P@$.DATA.G[%d].DLE.MD.VAL@P|>%s<|@T"},
        {"MDH", "T@P@$.DATA.G[%d].DLE.MD.HIDD@P|>%b<|@T"},
        {"UZ", "T@P@$.DATA.DLE.UZ.VAL@P|>%s<|@T"},
        {"DA", "T@P@$.DATA.DLE.DA.VAL@P|>%s<|@T"},
        {"GA", "T@P@$.DATA.G[%d].COM.GA.VAL@P|>%d<|@T"},
        {"C4", "T@P@$.DATA.G[%d].DLE.SCZ.VAL@P|>%s<|@T"},
        {"M5", "T@P@$.DATA.G[%d].MAK.M5.VAL@P|>%s<|@T"},
        {"M6", "T@P@$.DATA.G[%d].MAK.M6.VAL@P|>%s<|@T"},
        {"M7", "T@P@$.DATA.G[%d].MAK.M7.VAL@P|>%s<|@T"},
        {"M8", "T@P@$.DATA.G[%d].MAK.M8.VAL@P|>%s<|@T"},
        {"M9", "T@P@$.DATA.G[%d].MAK.M9.VAL@P|>%s<|@T"},
        {"FR", "T@P@$.DATA.G[%d].PAR.FR.VAL@P|>%b<|@T"},
        {"CST", "T@P@$.DATA.G[%d].PAR.CST.VAL@P|>%b<|@T"},
        {"S", "T@P@$.DATA.G[%d].PAR.S.VAL@P|>%b<|@T"},
        {"HY", "T@P@$.DATA.G[%d].PAR.HY.VAL@P|>%2.0f<|@T"},
        {"US", "T@P@$.DATA.G[%d].PAR.US.VAL@P|>%d<|@T"},
        {"UF", "T@P@$.DATA.G[%d].PAR.UF.VAL@P|>%s<|@T"},
        {"UB", "T@P@$.DATA.G[%d].SV.UB.VAL@P|>%s<|@T"},
        {"UB1", "T@P@$.DATA.G[%d].AKKU.UBA.VAL@P|>%s<|@T"},
        {"UB2", "T@P@$.DATA.G[%d].AKKU.UBB.VAL@P|>%s<|@T"},
        {"AT1", "T@P@$.DATA.G[%d].AKKU.ATA.VAL@P|>%s<|@T"},
        {"AT2", "T@P@$.DATA.G[%d].AKKU.ATB.VAL@P|>%s<|@T"},
        {"AK1", "T@P@$.DATA.G[%d].AKKU.AKA.VAL@P|>%s<|@T"},
        {"AK2", "T@P@$.DATA.G[%d].AKKU.AKB.VAL@P|>%s<|@T"},
        {"RK1", "T@P@$.DATA.G[%d].AKKU.RKA.VAL@P|>%s<|@T"},
        {"RK2", "T@P@$.DATA.G[%d].AKKU.RKB.VAL@P|>%s<|@T"},
        {"LM1", "T@P@$.DATA.G[%d].AKKU.LMA.VAL@P|>%d<|@T"},
        {"LM2", "T@P@$.DATA.G[%d].AKKU.LMB.VAL@P|>%d<|@T"},
        {"LM3", "T@P@$.DATA.G[%d].AKKU.LMA.VALT@P|>%s<|@T"},
        {"LM4", "T@P@$.DATA.G[%d].AKKU.LMB.VALT@P|>%s<|@T"},
        {"LS1", "T@P@$.DATA.G[%d].AKKU.LSA.VAL@P|>%s<|@T"},
        {"LS2", "T@P@$.DATA.G[%d].AKKU.LSB.VAL@P|>%s<|@T"},
        {"LD", "T@P@$.DATA.G[%d].CMP.LD.VAL@P|>%5.0f<|@T"},
        {"TK", "T@P@$.DATA.G[%d].CMP.TK.VAL@P|>%4.1f<|@T"},
        {"CJ", "T@P@$.DATA.G[%d].CMP.CJ.VAL@P|>%3.2f<|@T"},
        {"KG", "T@P@$.DATA.G[%d].KAL.KG.VAL@P|>%s<|@T"},
        {"STST_ID", "T@P@$.DATA.G[%d].FCT.STST.ID@P|>%d<|@T"},
        {"STST_T", "T@P@$.DATA.G[%d].FCT.STST.T@P|>%s<|@T"},
    };

    // Connector data.
    inline static const std::map<std::string, std::string> mapM_Instr = {
        {R"(T\)", "P@$.DATA.G[%d].M_[%d].AVER@P|>%s<|"},
        {R"(A\)", "P@$.DATA.G[%d].M_[%d].MA@P|>%d<|"},
        {R"(D\)", "P@$.DATA.G[%d].M_[%d].MDI@P|>%d<|"},
        {"0", "P@$.DATA.G[%d].M_[%d].TYP.VAL@P|>%s<|"},
        {"1", "P@$.DATA.G[%d].M_[%d].SN.VAL@P|>%s<|"},
        {"2", "P@$.DATA.G[%d].M_[%d].KAL.KF.VAL@P|>%s<|"},
        {"3", "P@$.DATA.G[%d].M_[%d].KAL.KINT.VAL@P|>%d<|"},
        {"4", "P@$.DATA.G[%d].M_[%d].KAL.MK.VAL@P|>%b<|"},
        {"V", "P@$.DATA.G[%d].M_[%d].V.VAL@P|>%s<|"},
    };

    // Connector range lists, the whole list.
    inline static const std::map<std::string, std::string> mapM_IInstr = {
        {R"(B\)", "P@$.DATA.G[%d].M_[%d].BENL@P"},
        {"$", "P@$.DATA.G[%d].M_[%d].BEL@P"},
        {R"(1H\)", "P@$.DATA.G[%d].M_[%d].BEMA@P"},
        {R"(1L\)", "P@$.DATA.G[%d].M_[%d].BEMI@P"},
    };

    // Connector range lists, one element indexed from the reply.
    inline static const std::map<std::string, std::string> mapM_IDInstr = {
        {R"(B\)", "P@$.DATA.G[%d].M_[%d].BENL[|>%Ts<|]@P"},
        {"$", "P@$.DATA.G[%d].M_[%d].BEL[|>%Ts<|]@P"},
        {R"(1H\)", "P@$.DATA.G[%d].M_[%d].BEMA[|>%Ts<|]@P"},
        {R"(1L\)", "P@$.DATA.G[%d].M_[%d].BEMI[|>%Ts<|]@P"},
    };

    // Channel programming data.
    inline static const std::map<std::string, std::string> mapMInstr = {
        {R"(M\)", "P@$.DATA.G[%d].M_[%d].M[%d].ADR@P|>%s<|"},
        {R"(MGI\)", "P@$.DATA.G[%d].M_[%d].M[%d].GI@P|>%d<|"},
        {R"(MM_I\)", "P@$.DATA.G[%d].M_[%d].M[%d].M_I@P|>%d<|"},
        {R"(MMI\)", "P@$.DATA.G[%d].M_[%d].M[%d].MI@P|>%d<|"},
        {R"(B\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.B.VAL@P|>%u<|@T"},
        {R"(B\$)", "P@$.DATA.G[%d].M_[%d].M[%d].B.VAL@P|>%s<|"},
        {R"(K\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].DG@P|>%d<|@T"},
        {R"(1K\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].DP@P|>%d<|@T"},
        {R"(H\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GW.GWMA.VAL@P|>%f<|@T"},
        {R"(L\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GW.GWMI.VAL@P|>%f<|@T"},
        {R"(O\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.BA.VAL@P|>%f<|@T"},
        {R"(1$\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.DIM.VAL@P|>%s<|@T"},
        {"1$1", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.DIM@P|>%s<|@T"},
        {"1$2", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MAW.DIM@P|>%s<|@T"},
        {"1$3", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MIW.DIM@P|>%s<|@T"},
        {"1$4", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MTW.DIM@P|>%s<|@T"},
        {"1$5", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.SW.DIM@P|>%s<|@T"},
        {"1$6", "T@P@$.DATA.G[%d].M_[%d].M[%d].AOUT.AA.DIM@P|>%s<|@T"},
        {"1$7", "T@P@$.DATA.G[%d].M_[%d].M[%d].AOUT.AE.DIM@P|>%s<|@T"},
        {R"(F\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.FA.VAL@P|>%f<|@T"},
        {R"(V\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.EX.VAL@P|>%d<|@T"},
        {R"(m\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MM.VAL@P|>%d<|@T"},
        {R"(2$\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BEZ.KB.VAL@P|>%s<|@T"},
        {"2$*#", "T@P@$.DATA.G[%d].M_[%d].M[%d].BEZ.FSEL.VAL@P|>%d<|@T"},
        {"2$RE", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.REF@P|>>3<6B<|@T"},
        {R"(1z\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MDP.DMP.VAL@P|>%d<|@T"},
        {R"(1zK\)", R"(T@P@$.DATA.G[%d].M_[%d].M[%d].MDP.ZK.VAL@P|>*"$.DATA.G[%d].DLE.SCZ.VAL"C<|@T)"},
        {R"(1zD\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.DAMP@P|>%b<|@T"},
        {R"(Q\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].Q.VAL@P|>%d<|@T"},
        {R"(2R\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.RH.VAL@P|>%s<|@T"},
        {R"(3R\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.RL.VAL@P|>%s<|@T"},
        {R"(1O\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.NP.VAL@P|>%f<|@T"},
        {R"(1F\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.ST.VAL@P|>%f<|@T"},
        {R"(1k\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM.VAL@P|>%d<|@T"},
        {R"(1k1\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM1.VAL@P|>>0B<|@T"},
        {R"(1k2\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM2.VAL@P|>=2B<|@T"},
        {R"(1k3\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM3.VAL@P|>>2B<|@T"},
        {R"(1k4\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM4.VAL@P|>>3B<|@T"},
        {R"(1k5\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM5.VAL@P|>>4B<|@T"},
        {R"(1k6\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM6.VAL@P|>>5B<|@T"},
        {R"(1k7\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].VM.VM7.VAL@P|>>6B<|@T"},
        {R"(1kB\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.B.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF1\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF1.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF2\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF2.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF3\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF3.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF4\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF4.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF5\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF5.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF7\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF7.INP.AUT@P|>>0V<|@T"},
        {R"(1kEF8\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF8.INP.AUT@P|>>0V<|@T"},
        {R"(1kMPX\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.MPX.INP.AUT@P|>>0V<|@T"},
        {R"(1kB1\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.B1.INP.AUT@P|>>0V<|@T"},
        {R"(1kB2\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.B2.INP.AUT@P|>>0V<|@T"},
        {R"(1kNP\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.NP.INP.AUT@P|>&=2>3V<|@T"},
        {R"(1kST\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.ST.INP.AUT@P|>&=2>3V<|@T"},
        {R"(1kDIM\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.DIM.INP.AUT@P|>>2V<|@T"},
        {R"(1kAF\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MAU.AF.INP.AUT@P|>>3V<|@T"},
        {R"(1kZER\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].FCT.ZER.INP.AUT@P|>>3V<|@T"},
        {R"(1kADJ\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].FCT.ADJ.INP.AUT@P|>>3V<|@T"},
        {R"(1kSET\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].FCT.SET.INP.AUT@P|>>3V<|@T"},
        {R"(1kBA\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.BA.INP.AUT@P|>>4V<|@T"},
        {R"(1kFA\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.FA.INP.AUT@P|>>4V<|@T"},
        {R"(1kEX\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].SK.EX.INP.AUT@P|>>4V<|@T"},
        {R"(1kAA\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].AOUT.AA.INP.AUT@P|>>5V<|@T"},
        {R"(1kAE\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].AOUT.AE.INP.AUT@P|>>5V<|@T"},
        {R"(1kAH\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.AH.INP.AUT@P|>>5V<|@T"},
        {R"(1kAL\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.AL.INP.AUT@P|>>5V<|@T"},
        {R"(1kRH\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.RH.INP.AUT@P|>>5V<|@T"},
        {R"(1kRL\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.RL.INP.AUT@P|>>5V<|@T"},
        {R"(1kZERT\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].FCT.ZERT.INP.AUT@P|>>5V<|@T"},
        {R"(1kGWMA\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GW.GWMA.INP.AUT@P|>>6V<|@T"},
        {R"(1kGWMI\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GW.GWMI.INP.AUT@P|>>6V<|@T"},
        {R"(1m\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MAU.AF.VAL@P|>%d<|@T"},
        {R"(1m\D)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.AFD@P|>=1B<|@T"},
        {R"(1m\MA)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.AFMA@P|>=2B<|@T"},
        {R"(1m\MI)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.AFMI@P|>=3B<|@T"},
        {R"(1m\MT)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.AFMT@P|>=4B<|@T"},
        {R"(1m\A)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.AFA@P|>=5B<|@T"},
        {R"(2O\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.EOF.VAL@P|>%d<|@T"},
        {R"(2F\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.EFA.VAL@P|>%d<|@T"},
        {R"(a\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].AOUT.AA.VAL@P|>%f<|@T"},
        {R"(e\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].AOUT.AE.VAL@P|>%f<|@T"},
        {R"(1E\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.B1.VAL@P|>%s<|@T"},
        {R"(2E\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.B2.VAL@P|>%s<|@T"},
        {R"(2m\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.MPX.VAL@P|>%d<|@T"},
        {R"(2k\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.EF|~%s~|.VAL@P|>%b<|@T"},
        {R"(h\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.AH.VAL@P|>%d<|@T"},
        {R"(l\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].GACT.AL.VAL@P|>%d<|@T"},
        {R"(z\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].MAU.ZF.VAL@P|>%d<|@T"},
        {R"(u\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.UMIN.VAL@P|>%f<|@T"},
        {R"(3u\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].BE.SD.VAL@P|>%d<|@T"},
        {R"(2g\)", "T@P@$.DATA.G[%d].M_[%d].M[%d].KW.SW.VAL@P|>%f<|@T"},
        {"KORR", "T@P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.KORR@P|>%b<|@T"},
    };

    // Measured-value fields: position, status letter or compensation key.
    inline static const std::map<std::string, std::string> mapMeasInstr = {
        {"1", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MW.VAL@P|>%s<|"},
        {"2", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MAW.VAL@P|>%s<|"},
        {"3", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MIW.VAL@P|>%s<|"},
        {"4", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MTW.VAL@P|>%s<|"},
        {"5", "P@$.DATA.G[%d].M_[%d].M[%d].MV.N.VAL@P|>%d<|"},
        {"6", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MAZ.VAL@P|>%s<|"},
        {"7", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MAD.VAL@P|>%s<|"},
        {"8", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MIZ.VAL@P|>%s<|"},
        {"9", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MID.VAL@P|>%s<|"},
        {"O", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"U", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"-", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"F", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"B", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"A", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"N", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"X", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"T", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"I", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"H", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"L", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"h", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"l", "P@$.DATA.G[%d].M_[%d].M[%d].MV.STF.VAL@P|>%j<|"},
        {"W", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.KAL@P|>%b<|"},
        {"R", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.REL@P|>%b<|"},
        {"M", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.MT@P|>%b<|"},
        {"CP", "P@$.DATA.G[%d].M_[%d].M[%d].MV.CP.VAL@P|>%f<|"},
        {"CP.", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.CP_@P|>%b<|"},
        {"CP:", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.CP@P|>%b<|"},
        {"CT", "P@$.DATA.G[%d].M_[%d].M[%d].MV.CT.VAL@P|>%f<|"},
        {"CT.", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.CT_@P|>%b<|"},
        {"CT:", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.CT@P|>%b<|"},
        {"CJ", "P@$.DATA.G[%d].M_[%d].M[%d].MV.CJ.VAL@P|>%f<|"},
        {"CJ.", "P@$.DATA.G[%d].M_[%d].M[%d].MV.MVF.MT@P|>%b<|"},
    };

    // Output modules and their ports; read directly, no selector names it.
    inline static const std::map<std::string, std::string> mapRtaInstr = {
        {"B", "P@$.DATA.G[%d].A_[%d].TYP.VAL@P|>%s<|"},
        {"V", "P@$.DATA.G[%d].A_[%d].V.VAL@P|>%s<|"},
        {"WD", "P@$.DATA.G[%d].A_[%d].WD.VAL@P|>%b<|"},
        {"WDS", "P@$.DATA.G[%d].A_[%d].WDS.VAL@P|>%u<|"},
        {"WDSH", "P@$.DATA.G[%d].A_[%d].WDS.HIDD@P|>%b<|"},
        {"TYP", "P@$.DATA.G[%d].A_[%d].P[%d].TYP.VAL@P|>%u<|"},
        {"TREL", "P@$.DATA.G[%d].A_[%d].P[%d].TREL.VAL@P|>%u<|"},
        {"TDAC", "P@$.DATA.G[%d].A_[%d].P[%d].TDAC.VAL@P|>%u<|"},
        {"VREL", "P@$.DATA.G[%d].A_[%d].P[%d].VREL.VAL@P|>%u<|"},
        {"VDAC", "P@$.DATA.G[%d].A_[%d].P[%d].VDAC.VAL@P|>%u<|"},
        {"VTRN", "P@$.DATA.G[%d].A_[%d].P[%d].VTRN.VAL@P|>%u<|"},
        {"VTRM", "P@$.DATA.G[%d].A_[%d].P[%d].VTRM.VAL@P|>%u<|"},
        {"INV", "P@$.DATA.G[%d].A_[%d].P[%d].INV.VAL@P|>%b<|"},
        {"STAT", "P@$.DATA.G[%d].A_[%d].P[%d].STAT.VAL@P|>%u<|"},
        {"CONT", "P@$.DATA.G[%d].A_[%d].P[%d].CONT.VAL@P|>%u<|"},
        {"REL", "P@$.DATA.G[%d].A_[%d].P[%d].REL.VAL@P|>%b<|"},
        {"RELH", "P@$.DATA.G[%d].A_[%d].P[%d].REL.HIDD@P|>%b<|"},
        {"RF", "P@$.DATA.G[%d].A_[%d].P[%d].RF@P|>%b<|"},
        {"AAD", "P@$.DATA.G[%d].A_[%d].P[%d].AA.DIM@P|>%s<|"},
        {"AA", "P@$.DATA.G[%d].A_[%d].P[%d].AA.VAL@P|>%f<|"},
        {"AAH", "P@$.DATA.G[%d].A_[%d].P[%d].AA.HIDD@P|>%b<|"},
        {"ACH", "P@$.DATA.G[%d].A_[%d].P[%d].ACH.VAL@P|>%s<|"},
        {"ACHH", "P@$.DATA.G[%d].A_[%d].P[%d].ACH.HIDD@P|>%b<|"},
        {"AACT", "P@$.DATA.G[%d].A_[%d].P[%d].AACT.VAL@P|>%u<|"},
        {"MAK", "P@$.DATA.G[%d].A_[%d].P[%d].MAK.VAL@P|>%b<|"},
    };

    // The first key of mapRtaInstr: the module type.
    inline static const std::string strDecodeRTACode = "B";

    // Builds the instance table for the selector; other values give an empty table.
    explicit JsonForm(JSONTAB tab);

    // Reply key to template, for the replies the selector names.
    std::map<std::string, std::string> mapInstr;

    // ---- Conversions of the instruments' text forms (JsonFormConversions.cpp) ----

    // Numbers. The instrument writes a number as a fixed-width digit string with
    // an implied decimal point and a leading "-" for negatives.

    // Decimal text to the instrument's digit string of `digits` digits, the last
    // `decimals` of them decimal places (cut, not rounded). False when the number
    // does not fit. Raises std::out_of_range on a text that is empty, or only
    // blanks and carriage returns.
    static bool bStrNumToVex(std::string& text, unsigned int digits, unsigned int decimals);
    // Pads a decimal text with "0" to `decimals` places (never cuts). False for a lone "-".
    static bool bStrNumFormat(std::string& text, unsigned int decimals);
    // As above; with `fixedPoint` a text without a point gets one `decimals`
    // places from its right end (leading zeros added when it is too short).
    static bool bStrNumFormat(std::string& text, unsigned int decimals, bool fixedPoint);
    // The first "," becomes "."; with `leadingZero` a separator in first place gets a "0" in front.
    static void vComToPoint(std::string& text, bool leadingZero);
    // Lays the value out as the digits of a format such as "%2.3f" (width before
    // and decimals after the point). A format with a non-digit width or precision
    // raises boost::bad_lexical_cast; a value that does not fit raises
    // std::out_of_range. On any error the value is left as it was given.
    static void fAsString(std::string& value, std::string format);
    // The value rounded (half away from zero) to the decimals of the format, or
    // to its own decimals for "%f" or an empty format. Text that is not a number
    // gives the largest finite double; a number beyond double raises ExceptionLog.
    static double fRound(std::string& value, std::string format);

    // Characters.
    static void vClearPreChar(std::string& text, char c);
    static void vDelChar(std::string& text, char c);
    static void vReplaceChar(std::string& text, char from, char to);

    // Comment functions "*J" "#J" "#N" "*P" "*T" "*R" (indices 1 to 6).
    // The key is compared whole and then set to the comment-function reply key "2$*#".
    static std::uint8_t u8CommentFunctionToIdx(std::string& key);
    // Replaces a leading comment-function prefix by that of `index` (none for
    // an index outside 1 to 6) and drops one trailing "!".
    static void vIdxToCommentFunction(std::uint8_t index, std::string& text);

    // Character sets: the instrument's single bytes are Latin-1, except 0xF8,
    // which is the degree sign.
    static void vReplaceNonVexoraChars(std::string& text);  // UTF-8 degree signs to 0xF8
    static void vToUtf8(std::string& text);                 // Latin-1 to UTF-8
    static void vReplaceVexoraChars(std::string& text);     // instrument text to UTF-8
    static void vToAnsi(std::string& text);                 // UTF-8 two-byte sequences to single bytes

    // Time ("12:30:45" with ':') or date ("24.12.2016" with '.') to the
    // instrument's form without separators (123045, 241216). Always true.
    static bool bStrTimeDateToVex(std::string& text, char separator);

    // Dotted paths: drop the first segment, or move it into `segment`.
    static void vDelPathSeg(std::string& path);
    static void vGetCutPathSeg(std::string& path, std::string& segment);

    // Log line with the class prefix.
    static void vFLog(std::string text, int severity);
};

}  // namespace Fieldlink
}  // namespace ZELMARK
