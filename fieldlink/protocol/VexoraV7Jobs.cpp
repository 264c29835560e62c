// Jobs of several exchanges: compensation values, memory read-out, the
// programming-data reads and the sensor-menu dialogue.

#include "VexoraV7.h"

#include "JsonForm.h"
#include "JsonRead.h"
#include "Logger.h"

#include <boost/format.hpp>

#include <cstdlib>

namespace ZELMARK {
namespace Fieldlink {

namespace {

std::uint32_t u32Of(const Json::Value& value) { return value.isUInt() ? value.asUInt() : 0; }

std::string fmt(const char* text, unsigned value) { return (boost::format(text) % value).str(); }

// The memory service's wait for its decode thread, which may give up; false
// then, and the job has failed.
bool waitDecode(MemV7Service& mem, VexoraV7& v7) {
    try {
        mem.vWaitDecode();
        return true;
    } catch (const std::exception& e) {
        v7.vV7Log(std::string("Mem-Error! Decode not finished: ") + e.what(), 4);
        v7.stMailBox.bSuccess = false;
        return false;
    }
}

}  // namespace

const Json::Value& VexoraV7::jDevice() const {
    return jElement(jMember(jMember(ptMaster->getRootValue(), "DATA"), "G"), stMailBox.u16Gidx);
}

// ---- Compensation values, before the measured values ----

void VexoraV7::vCompensationSteps() {
    MailBox& mb = stMailBox;
    if (std::strtol(mb.strG.c_str(), nullptr, 10) >= 80) {
        mb.bSrcPress = mb.bSrcTemp = mb.bSrcR = false;
        return;
    }
    mb.bSrcPress = ptComp->bTestPressG(mb.u16Gidx);
    mb.bSrcTemp = ptComp->bTestTempG(mb.u16Gidx);
    mb.bSrcR = ptComp->bTestRG(mb.u16Gidx);
    bool sent = false;
    if (!mb.bSrcPress) sent = bCompPressTemp(true) || sent;
    if (!mb.bSrcTemp) sent = bCompPressTemp(false) || sent;
    std::string text;
    if (!mb.bSrcR && ptComp->u8GetR(mb.u16Gidx, text) == CompensateService::FETCH_NEW) {
        bExchange(INST_COMPR, strFormatInstr(INST_COMPR, text));
        sent = true;
    }
    if (!sent) return;
    if (mb.u32Status & VEX_NODATA) {
        mb.u32Status &= ~static_cast<std::uint32_t>(VEX_NODATA);
    } else {
        vV7Log("Error set compvalue(s)!", 1);
    }
}

// Hands a new pressure or temperature value to the instrument and keeps its
// automatic-input word aside while it listens; true when a value was sent.
bool VexoraV7::bCompPressTemp(bool pressure) {
    MailBox& mb = stMailBox;
    const std::uint16_t g = mb.u16Gidx;
    std::string text;
    const std::uint8_t fetched = pressure ? ptComp->u8GetPress(g, text) : ptComp->u8GetTemp(g, text);
    const std::string& path = pressure ? JsonForm::strPthDataGCmpLdInpAut : JsonForm::strPthDataGCmpTkInpAut;
    const bool listening = pressure ? ptComp->bTestGListenerP(g) : ptComp->bTestGListenerT(g);
    mb.u8M_ = mb.u8M = 0xff;
    if (fetched == CompensateService::FETCH_NEW) {
        const std::uint32_t instr = pressure ? INST_COMPPRESS : INST_COMPTEMP;
        bExchange(instr, strFormatInstr(instr, text));
        if (!listening) {
            const Json::Value& input = jMember(jMember(jMember(jDevice(), "CMP"), pressure ? "LD" : "TK"), "INP");
            const std::uint32_t aut = u32Of(jMember(input, "AUT"));
            if (pressure) {
                ptComp->vSetAutGListenerP(g, aut);
            } else {
                ptComp->vSetAutGListenerT(g, aut);
            }
            vWriteValue(path, "0", "d");
        }
        return true;
    }
    if (fetched != CompensateService::FETCH_NONE || !listening) return false;
    if (pressure) {
        vWriteValue(path, std::to_string(ptComp->u32GetAutGListenerP(g)), "d");
        ptComp->vDelGListenerP(g);
    } else {
        vWriteValue(path, std::to_string(ptComp->u32GetAutGListenerT(g)), "d");
        ptComp->vDelGListenerT(g);
    }
    return false;
}

// ---- Memory read-out ----

void VexoraV7::vTaskMemStart() {
    ulBlockAck = 0;
    iReadMode = MemV7Service::DECMODE_HEADER;
    iLastBlock = -1;
    ptMem->vStart(stMailBox.strG, stMailBox.u16Gidx, ptMaster);
    vBlockLoop(INST_MEMSTART);
}

void VexoraV7::vTaskMemRead() { vBlockLoop(INST_MEMREAD); }

void VexoraV7::vTaskMemStop() { vReadOutEnd(true); }

void VexoraV7::vTaskMemBreak() { vReadOutEnd(false); }

// At most limit + 1 blocks, each acknowledged by the next request.
void VexoraV7::vBlockLoop(std::uint32_t instr) {
    MailBox& mb = stMailBox;
    for (unsigned pass = 0;; ++pass) {
        if (!bSend(instr, strFormatInstr(instr, ulBlockAck))) {
            mb.bSuccess = false;
            ulBlockAck = 0;
            break;
        }
        vLogAnswer();
        vResponseDecode();
        if (!mb.bSuccess) vBlockError();
        if (mb.u32Status & VEX_NODATA) {
            bFullBlock = false;
            ulBlockAck = 0;
            break;
        }
        if (ulBlockAck != 1 || bInterrupted()) break;
        vV7Log(fmt("Block Nr. %d in Decode", mb.u16Count), 1);
        if (pass == u16Limit) break;
    }
    mb.u32Status |= mb.u16Count;
    waitDecode(*ptMem.get(), *this);
}

void VexoraV7::vBlockError() {
    MailBox& mb = stMailBox;
    const std::uint32_t s = mb.u32Status;
    if (s & (VEX_ERR_ADDRESS | VEX_ERR_ID)) {
        ulBlockAck = 0;
        vV7Log(fmt("Mem-Error, TID: %d! Repeat block.", s), 4);
    } else if (s & VEX_ERR_BLOCK) {
        ulBlockAck = 1;
        vV7Log(fmt("Mem-Error, TID: %d! Next block.", s), 4);
    } else if (!bInterrupted()) {
        vV7Log(fmt("Mem-Error, TID: %d! Continue.", s), 4);
    } else {
        ulBlockAck = 0;
        mb.bSuccess = true;
        vV7Log(fmt("Mem-Interruption, TID: %d! Repeat interrupted block.", s), 3);
    }
}

void VexoraV7::vReadOutEnd(bool flush) {
    MailBox& mb = stMailBox;
    iReadMode = MemV7Service::DECMODE_LASTBLOCK;
    const bool sent = bSend(INST_MEMSTOP, strFormatInstr(INST_MEMSTOP, ulBlockAck));
    bool decoded = true;
    if (!sent) {
        mb.bSuccess = false;
        ulBlockAck = 0;
    } else {
        vResponseDecode();
        if (mb.bSuccess && flush && ulBlockAck == 1) {
            decoded = waitDecode(*ptMem.get(), *this);
            if (decoded) ptMem->vFlush(mb.strG, mb.ptgResult);
        } else if (!mb.bSuccess && (mb.u32Status & (VEX_ERR_ADDRESS | VEX_ERR_ID))) {
            ulBlockAck = 0;
            vV7Log("Mem-Error! Repeat block.", 4);
        } else if (!mb.bSuccess && mb.u32Status == VEX_ERR_BLOCK) {
            ulBlockAck = 1;
            vV7Log("Mem-Error! Next block.", 4);
        } else if (!mb.bSuccess) {
            vV7Log("Mem-Error! Continue.", 4);
        }
    }
    // The read-out ends on both sides even when the decoder gave up; the
    // job then fails whatever the instrument answers.
    if (decoded) decoded = waitDecode(*ptMem.get(), *this);
    ptMem->vStop(mb.strG);
    const bool sentEnd = bExchange(INST_MEMEND, strInstrTab[INST_MEMEND]);
    bLastSendFailed = !sent && !sentEnd;
    if (!decoded) mb.bSuccess = false;
}

// ---- Programming data ----

void VexoraV7::vTaskProgG() {
    vUseTable(JSONTAB_G);
    for (std::uint32_t instr = INST_PROGG1; instr <= INST_PROGG5; ++instr) {
        if (bInterrupted()) {
            vV7Log("TASK_PROGG interrupted!", 1);
            stMailBox.bNewData = false;
            return;
        }
        bExchange(instr, strInstrTab[instr]);
    }
    if (stMailBox.bNewData) vWriteEntry(JsonForm::strPthDataGGchg, true);
}

void VexoraV7::vTaskProgM_() {
    MailBox& mb = stMailBox;
    const std::uint8_t connector = mb.u8M_;
    mb.u8M = 0xff;
    vUseTable(JSONTAB_M_);
    std::uint8_t count = 0;
    bool interrupted = bInterrupted();
    if (!interrupted) {
        const bool sent = bExchange(INST_PROGM_1, strInstrTab[INST_PROGM_1]);
        if (sent && mb.bSuccess) count = u8TestM_();
        if (!sent || mb.bSuccess) {
            interrupted = bInterrupted();
            mb.u8M_ = connector;
            if (!interrupted) bExchange(INST_PROGM_2, strInstrTab[INST_PROGM_2]);
        }
    }
    if (interrupted) {
        vV7Log("TASK_PROGG interrupted!", 1);
        mb.bNewData = false;
        return;
    }
    if (!mb.bNewData) return;
    if (count == 0) mb.u32Status &= ~static_cast<std::uint32_t>(VEX_NODATA);
    vWriteEntry(JsonForm::strPthDataGM_CT, Json::UInt(count));
    vWriteEntry(JsonForm::strPthDataGMchg, true);
}

void VexoraV7::vTaskProgM_I() {
    MailBox& mb = stMailBox;
    const std::uint8_t connector = mb.u8M_;
    mb.u8M = 0xff;
    // Only the image's connectors 0 to 9 are asked.
    const Json::Value& aver =
        connector < 10 ? jMember(jElement(jMember(jDevice(), "M_"), connector), "AVER") : Json::Value::nullSingleton();
    if (aver.isNull()) return vV7Log(fmt("TASK_PROGM_I: No AVER of B:%d!", connector), 4);
    if (bInterrupted()) {
        vV7Log("TASK_PROGM_I interrupted!", 1);
        mb.bNewData = false;
        return;
    }
    if (!aver.isString()) return vV7Log(fmt("TASK_PROGM_I: AVER of B is not a string!:%d,", connector), 4);
    const std::string version = aver.asString();
    if (version.empty() || version[0] != 'D') {
        vV7Log("Set _JTAB_M_IV7", 0);
        vUseTable(JSONTAB_M_I);
        vV7Log("Set _JTAB_M_IV7 end", 0);
        return vAnalogM_I();
    }
    vV7Log("Set _JTAB_M_ID7", 0);
    vUseTable(JSONTAB_M_ID);
    vV7Log("Set _JTAB_M_ID7 end", 0);
    if (bSend(INST_PROGM_I, strFormatInstr(INST_PROGM_I, connector))) {
        vLogAnswer();
        if (version.size() > 1 && version[1] == '6') mb.strAnswer += strD6RangeTab;
        vResponseDecode();
    }
    if (mapSensorMenu.count(connector) == 0) mapSensorMenu[connector].vSensorStartMenue(connector);
}

void VexoraV7::vTaskProgM() {
    ptComp->vReset(stMailBox.u16Gidx);
    vUseTable(JSONTAB_M);
    if (bSend(INST_PROGM, strInstrTab[INST_PROGM])) {
        vLogAnswer();
        vGetBLists();
        vResponseDecode();
        vFinaliseM();
    }
    if (stMailBox.bNewData) vWriteEntry(JsonForm::strPthDataGMchg, true);
}

// At most the ten modules one digit can name, whatever "A_CT" says.
void VexoraV7::vTaskProgA_() {
    constexpr std::uint32_t kModules = 10;
    std::uint32_t count = u32Of(jMember(jDevice(), "A_CT"));
    if (count > kModules) {
        vV7Log(fmt("TASK_PROGA_: A_CT %d beyond the modules, asking 10", count), 3);
        count = kModules;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!bSend(INST_PROGA_, strFormatInstr(INST_PROGA_, i))) continue;
        stMailBox.u8M_ = static_cast<std::uint8_t>(i);
        stMailBox.u8M = 0xff;
        vResponseDecode();
    }
}

void VexoraV7::vTaskProgA() {
    MailBox& mb = stMailBox;
    bModuleListed = bPortListed = false;
    bExchange(INST_PROGA, strInstrTab[INST_PROGA]);
    if (mb.bNewData && mb.u8M_ < 10) {
        const unsigned count = mb.u8M_ + 1u;
        vV7Log(fmt("TASK_PROGA: count %d", count), 1);
        vWriteEntry(JsonForm::strPthDataGA_CT, Json::UInt(count));
        vWriteEntry(JsonForm::strPthDataGA_PCT, mb.u8M_, Json::UInt(bPortListed ? mb.u8M + 1u : 0u));
    }
    vV7Log(fmt("TASK_PROGA: ready newdata:%d", mb.bNewData), 1);
}

// ---- Sensor menus ----

void VexoraV7::vTaskSensorMenu() {
    for (auto& [connector, menu] : mapSensorMenu) {
        if (bInterrupted()) {
            vV7Log("TASK_SENSORMENU interrupted!", 1);
            stMailBox.bNewData = false;
            return;
        }
        stMailBox.u8M_ = connector;
        vSensorMenuDialogue(connector, menu);
    }
}

void VexoraV7::vSensorMenuDialogue(std::uint8_t connector, SensorMenu& menu) {
    MailBox& mb = stMailBox;
    bExchange(INST_DIGIVAR, strFormatInstr(INST_DIGIVAR, connector), false);
    const std::uint8_t state = menu.ubSensorGetStatus();
    if (state == 5) {
        // The last line too: it may show live values like any other.
        for (std::uint8_t line = 0; line <= menu.ubSensorGetLineIdxMax(); ++line) {
            const SensorMenu::SensorKonfig* konfig = menu.pstSensorGetSensorkonfig(line);
            if (konfig == nullptr || !konfig->bPlainCodeFlag) continue;
            menu.ubSensorMenue(line);
            mb.u8M = line;
            vDecodeSensorMenuLine();
        }
    } else if (state <= 4) {
        vSensorMenuSteps(connector, menu, state);  // logs an interruption itself
    }
    if (mb.bNewData) vWriteEntry(JsonForm::strPthDataGMchg, true);
}

void VexoraV7::vSensorMenuSteps(std::uint8_t connector, SensorMenu& menu, std::uint8_t state) {
    MailBox& mb = stMailBox;
    std::uint8_t line = 0;
    while (state <= 4) {
        if (bInterrupted()) {
            vV7Log("TASK_SENSORMENU evaluation interrupted!", 1);
            mb.bNewData = false;
            return;
        }
        if (state == 3 || state == 1) {
            if (!bSensorMenuSend(state == 3 ? INST_DIGIVAR : INST_DIGICONF, connector)) return;
            state = menu.ubSensorMenue(0);
        } else if (state != 4) {
            state = menu.ubSensorMenue(0);
        } else {
            state = menu.ubSensorMenue(line);
            mb.u8M = line++;
            vDecodeSensorMenuLine();
            if (state != 5) continue;
            const std::string lines = std::to_string(mb.u8M + 1u);
            mb.u8M_ = connector;
            mb.u8M = 0xff;
            vWriteValue(JsonForm::strPthDataGM_FmIcnt, lines, "d");
            vWriteValue(JsonForm::strPthDataGM_FmIchg, "1", "b");
        }
    }
}

bool VexoraV7::bSensorMenuSend(std::uint32_t instr, std::uint8_t connector) {
    if (bExchange(instr, strFormatInstr(instr, connector))) return true;
    stMailBox.u32Status |= VEX_CONFIGCHANGE;
    vV7Log(instr == INST_DIGIVAR ? "SendReceiveError INST_DIGIVAR!" : "SendReceiveError INST_DIGICONF!", 4);
    return false;
}

}  // namespace Fieldlink
}  // namespace ZELMARK
