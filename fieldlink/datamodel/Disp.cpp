#include "Disp.h"

#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;

namespace {

const std::uint8_t kAbsent = 255;

// The matches of `path` in `root`, in document order.
std::vector<const Json::Value*> matches(const Json::Value& root, const std::string& path) {
    std::vector<const Json::Value*> out;
    TALVERON::JSON::JsonPath::Parse(root, path, &out, nullptr);
    return out;
}

// Sets element [0] of node.<key>.MEN.MEN to null: a node template carries no children.
void dropFirstChild(Json::Value& node, const std::string& key) {
    if (!node.isObject() || !node.isMember(key)) return;
    Json::Value& level = node[key];
    if (!level.isObject() || !level.isMember(Disp::MEN) || !level[Disp::MEN].isObject()) return;
    Json::Value& list = level[Disp::MEN][Disp::MEN];
    if (list.isArray() && list.size() > 0) list[0] = Json::Value();
}

// The normal and the battery variant of a node template: the first and the
// second match. A missing battery variant falls back to the normal one.
void takePair(const Json::Value& master, const std::string& path, Json::Value& normal, Json::Value& battery) {
    const auto found = matches(master, path);
    normal = found.empty() ? Json::Value() : *found[0];
    battery = found.size() > 1 ? *found[1] : normal;
    if (found.empty()) {
        Disp::vDispLog("ptInit: no template at " + path, 3);
    } else if (found.size() < 2) {
        Disp::vDispLog("ptInit: no battery template at " + path + ", the normal one serves", 3);
    }
}

Json::Value takeFirst(const Json::Value& master, const std::string& path) {
    const auto found = matches(master, path);
    if (found.empty()) {
        Disp::vDispLog("ptInit: no template at " + path, 3);
        return Json::Value();
    }
    return *found[0];
}

// The rows of `rows` whose text is none of `dropped`, in order; null when `rows` is no list.
Json::Value rowsWithout(const Json::Value& rows, const std::set<std::string>& dropped) {
    if (!rows.isArray()) return Json::Value();
    Json::Value out(Json::arrayValue);
    for (const Json::Value& row : rows) {
        if (!row.isString() || dropped.count(row.asString()) == 0) out.append(row);
    }
    return out;
}

std::uint8_t firstRowIndex(const Json::Value& rows, const std::string& name) {
    if (!rows.isArray()) return kAbsent;
    for (Json::ArrayIndex i = 0; i < rows.size() && i < kAbsent; ++i) {
        if (rows[i].isString() && rows[i].asString() == name) return static_cast<std::uint8_t>(i);
    }
    return kAbsent;
}

// A display node addressed by up to three indices.
struct NodeRef {
    int level = 0;  // 0 nothing, 1 the first index only, 2 the first two, 3 all three
    std::string path;
};

// The deepest level given, with its path from the one-, two- and three-index
// formats (no one-index format: that level has no node). A level given below
// an absent one is refused, as it would address row 255; refusals are logged
// with `op`.
bool bNodeRef(const char* op, std::uint8_t i1, std::uint8_t i2, std::uint8_t i3, const std::string& f1,
              const std::string& f2, const std::string& f3, NodeRef& ref) {
    const int given = i3 != kAbsent ? 3 : i2 != kAbsent ? 2 : i1 != kAbsent ? 1 : 0;
    if (given == 0 || (given == 1 && f1.empty())) return false;
    if (i1 == kAbsent || (given == 3 && i2 == kAbsent)) {
        Disp::vDispLog(std::string(op) + ": no node for " + std::to_string(i1) + "/" + std::to_string(i2) + "/" +
                           std::to_string(i3) + ", nothing written",
                       3);
        return false;
    }
    ref.level = given;
    ref.path = given == 3   ? Disp::strPath(f3, i1, i2, i3)
               : given == 2 ? Disp::strPath(f2, i1, i2)
                            : Disp::strPath(f1, i1);
    return true;
}

bool bDeviceNodeRef(const char* op, std::uint8_t g, std::uint8_t c, std::uint8_t m, NodeRef& ref) {
    return bNodeRef(op, g, c, m, Disp::strPthGi, Disp::strPthGiM_i, Disp::strPthGiM_iMi, ref);
}

bool bModuleNodeRef(const char* op, std::uint8_t g, std::uint8_t a, std::uint8_t p, NodeRef& ref) {
    return bNodeRef(op, g, a, p, std::string(), Disp::strPthGiA_i, Disp::strPthGiA_iPi, ref);
}

Json::Value rowList(std::initializer_list<const char*> names) {
    Json::Value rows(Json::arrayValue);
    for (const char* n : names) rows.append(n);
    return rows;
}

}  // namespace

std::string Disp::strPath(const std::string& format, unsigned a, unsigned b, unsigned c) {
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
    return text;
}

std::shared_mutex& Disp::templateMutex() {
    static std::shared_mutex m;
    return m;
}

void Disp::vDispLog(const std::string& text, int severity) {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (log.isLog(severity)) log.Log("Disp: " + text, severity);
}

void Disp::vLearnTemplates(const Json::Value& master) {
    Json::Value g, gAkk, m_, m_Akk, m, mAkk;
    takePair(master, strPthG, g, gAkk);
    for (Json::Value* node : {&g, &gAkk}) {
        dropFirstChild(*node, M_);
        dropFirstChild(*node, A_);
    }
    takePair(master, strPthGM_, m_, m_Akk);
    for (Json::Value* node : {&m_, &m_Akk}) dropFirstChild(*node, M);
    takePair(master, strPthGM_M, m, mAkk);
    Json::Value a_ = takeFirst(master, strPthGA_);
    dropFirstChild(a_, P);
    const Json::Value p = takeFirst(master, strPthGA_P);
    const Json::Value rows = takeFirst(master, strPthRows);
    const Json::Value geRows = takeFirst(master, strPthGeRows);
    const Json::Value mRows = takeFirst(master, strPath(strPthGiM_iRows, 0, 0));
    const std::uint8_t fmIdx = firstRowIndex(mRows, M_rowFM);
    if (fmIdx == kAbsent) vDispLog("ptInit: the connector rows hold no \"FM\" row", 3);

    std::unique_lock<std::shared_mutex> lock(templateMutex());
    jGStruct = g;
    jGAkkStruct = gAkk;
    jM_Struct = m_;
    jM_AkkStruct = m_Akk;
    jMStruct = m;
    jMAkkStruct = mAkk;
    jA_Struct = a_;
    jPStruct = p;
    j_ROWStruct = rows;
    j_ROWStructTrans = rowsWithout(rows, {"G", "DL", "SP"});
    j_GeROWStruct = geRows;
    j_GeROWStructDhcp = rowsWithout(geRows, {"IPA", "SNET", "GTW"});
    jM_ROWStruct = mRows;
    u8FMidx = fmIdx;
}

type_pTelegram Disp::ptInit(const Json::Value& master, const std::string& text1, const std::string& text2,
                            const std::string& serial) {
    try {
        auto telegram = std::make_unique<Telegram>(JsonForm::strDataInstrSetValRaw);
        Json::Value value(text1 + " " + text2);
        JsonForm::vInstrSetVal(telegram.get(), 0, strPthHpSvVal, value, 0, false);
        value = serial;
        JsonForm::vInstrSetVal(telegram.get(), 1, strPthHpSnVal, value, 0, false);
        vLearnTemplates(master);
        try {
            if (!thWorker.joinable()) thWorker = boost::thread(&Disp::vDispThread, this);
        } catch (std::exception& e) {
            VEX_THROW_LOG(e, "Disp::ptInit starting thread failed!");
        }
        return telegram;
    } catch (TALVERON::ExceptionLog&) {
        throw;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::ptInit() failed");
    }
}

void Disp::vAdd(Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t c, std::uint8_t m,
                bool battery) {
    try {
        NodeRef ref;
        if (!bDeviceNodeRef("vAdd", g, c, m, ref)) return;
        std::shared_lock<std::shared_mutex> lock(templateMutex());
        Json::Value& node = ref.level == 3   ? (battery ? jMAkkStruct : jMStruct)
                            : ref.level == 2 ? (battery ? jM_AkkStruct : jM_Struct)
                                             : (battery ? jGAkkStruct : jGStruct);
        JsonForm::vInstrSetVal(telegram, idx, ref.path, node, 0, false);
        ++idx;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vAdd() failed");
    }
}

void Disp::vDeactivate(Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t c, std::uint8_t m) {
    try {
        NodeRef ref;
        if (!bDeviceNodeRef("vDeactivate", g, c, m, ref)) return;
        Json::Value none;
        JsonForm::vInstrSetVal(telegram, idx, ref.path, none, 0, false);
        ++idx;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vDeactivate() failed");
    }
}

void Disp::vDelete(Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t c, std::uint8_t m,
                   unsigned int mode) {
    try {
        NodeRef ref;
        if (!bDeviceNodeRef("vDelete", g, c, m, ref)) return;
        JsonForm::vInstrDelVal(telegram, idx, ref.path, mode);
        ++idx;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vDelete() failed");
    }
}

void Disp::vAddA(Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t a, std::uint8_t p) {
    try {
        NodeRef ref;
        if (!bModuleNodeRef("vAddA", g, a, p, ref)) return;
        {
            std::shared_lock<std::shared_mutex> lock(templateMutex());
            JsonForm::vInstrSetVal(telegram, idx, ref.path, ref.level == 3 ? jPStruct : jA_Struct, 0, false);
        }
        ++idx;
        vDispLog((ref.level == 3 ? "vAddA: " : "vAddA_: ") + ref.path, 1);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vAddA() failed");
    }
}

void Disp::vDeactivateA(Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t a, std::uint8_t p) {
    try {
        NodeRef ref;
        if (!bModuleNodeRef("vDeactivateA", g, a, p, ref)) return;
        Json::Value none;
        JsonForm::vInstrSetVal(telegram, idx, ref.path, none, 0, false);
        ++idx;
        vDispLog((ref.level == 3 ? "vDeacivateA: " : "vDeacivateA_: ") + ref.path, 1);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vDeactivateA() failed");
    }
}

void Disp::vSetPortRows(Telegram* telegram, unsigned short& idx, std::uint8_t g, std::uint8_t a, std::uint8_t p,
                        std::uint8_t kind) {
    try {
        Json::Value rows(Json::arrayValue);
        switch (kind) {
            case 'R': rows = rowList({"TREL", "VREL", "INV", "STAT", "CONT", "REL"}); break;
            case 'D': rows = rowList({"TDAC", "VDAC", "AACT", "AA", "ACH"}); break;
            case 'T': rows = rowList({"VTRN"}); break;
            default: break;
        }
        const std::string path = Disp::strPath(strPthGA_iPiRows, g, a, p);
        JsonForm::vInstrSetVal(telegram, idx, path, rows, 0, false);
        ++idx;
        if (TALVERON::Logger::Instance().isLog(1)) {
            vDispLog("vSetPortRows: " + path + " - " + TALVERON::JSON::toText(rows), 1);
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vSetPortRows() failed");
    }
}

void Disp::vSetChanComp(Telegram* telegram, unsigned short& idx, unsigned short g, std::uint8_t c, std::uint8_t m,
                        const std::string& code, bool value) {
    JsonForm::SetList list(telegram->getRootValue());
    vSetChanComp(list, idx, g, c, m, code, value);
}

void Disp::vSetChanComp(JsonForm::SetList& list, unsigned short& idx, unsigned short g, std::uint8_t c,
                        std::uint8_t m, const std::string& code, bool value) {
    try {
        if (code.size() < 2) return;
        const std::string* format = code[1] == 'P'   ? &strPthGiM_iMi_KkMenCp_Val
                                    : code[1] == 'T' ? &strPthGiM_iMi_KkMenCt_Val
                                                     : nullptr;
        if (format == nullptr) return;
        // Three plain "%d": filled as snprintf fills them.
        list.vWrite(idx, JsonForm::strFillIndices(*format, {g, c, m}), Json::Value(value), 0);
        ++idx;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vSetChanComp() failed");
    }
}

void Disp::vMenSVLine(DISP_DATA which, long value, std::uint8_t flags, Telegram* telegram, unsigned int& idx) {
    try {
        static const std::string* const paths[] = {&strPthSV_UV, &strPthSV_UW, &strPthSV_UU, &strPthSV_UC,
                                                   &strPthSV_II, &strPthSV_IO, &strPthSV_T};
        const int i = static_cast<int>(which);
        if (i < 0 || i > 6) {
            vDispLog("vMenSVLine: no supply value " + std::to_string(i) + ", nothing written", 3);
            return;
        }
        Json::Value text("----");
        if ((flags & 0x80) == 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%1.2f", static_cast<double>(static_cast<float>(value) / 100.0f));
            text = buf;
        }
        JsonForm::vInstrSetVal(telegram, idx, *paths[i], text, 0, false);
        ++idx;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vMenSVLine() failed");
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
