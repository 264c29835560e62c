// Disp: the worker thread, the network and supply rows and the battery estimate.

#include "Disp.h"

#include "Clock.h"
#include "ExceptionLog.h"
#include "JsonForm.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::type_pTelegram;

namespace {

const std::uint8_t kAbsent = 255;
// "I%02d" names lines 0 to 99 only.
const unsigned kMaxMenuLines = 100;
const char* const kPthSvLzVal = "$.DATA.SV.LZ.VAL";

std::vector<const Json::Value*> matches(const Json::Value& root, const std::string& path) {
    std::vector<const Json::Value*> out;
    TALVERON::JSON::JsonPath::Parse(root, path, &out, nullptr);
    return out;
}

std::string formatted(const char* format, double a, double b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

type_pTelegram newSetTelegram() { return std::make_unique<Telegram>(JsonForm::strDataInstrSetValRaw); }

}  // namespace

// ---- Worker ----

Disp::Disp() = default;

// The worker reads this object: it is stopped before the members go. A pass
// in progress ends at its next device, an idle worker at once.
Disp::~Disp() {
    thWorker.interrupt();
    if (thWorker.joinable()) thWorker.join();
}

bool Disp::bCheckWorking() { return bWorking; }

bool Disp::bSetNewData(const Json::Value& master) {
    try {
        {
            boost::lock_guard<boost::mutex> lock(mtx);
            if (bWorking || bWorkerEnded) return false;
            jData = master;
            bNewData = true;
        }
        cvState.notify_all();
        return true;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::bSetNewData() failed");
    }
}

bool Disp::vSetTransparentMode(bool on, std::chrono::milliseconds limit) {
    try {
        {
            boost::unique_lock<boost::mutex> lock(mtx);
            const auto until = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(limit.count());
            while (bWorking) {
                if (cvState.wait_until(lock, until) == boost::cv_status::timeout && bWorking) {
                    vDispLog("vSetTransparentMode: the worker stays busy", 3);
                    return false;
                }
            }
            bTransparent = on;
            bNewData = true;
        }
        cvState.notify_all();
        return true;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::vSetTransparentMode() failed");
    }
}

type_pTelegram Disp::ptgGet(bool& ready) {
    try {
        boost::lock_guard<boost::mutex> lock(mtx);
        ready = bTelegramReady;
        if (!ready) return nullptr;
        bTelegramReady = false;
        return std::move(ptResult);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::ptgGet() failed");
    }
}

void Disp::vSetPassProbe(PassProbe probe) { pfPassProbe = probe; }

void Disp::vDispThread() {
    try {
        // The flags start cleared with the object; clearing them here would
        // lose data handed over before this thread got going.
        vDispLog("vDispThread started " + TALVERON::strThreadIdentity(), 2);
        bool lastTransparent = false;
        for (;;) {
            {
                boost::unique_lock<boost::mutex> lock(mtx);
                while (!bNewData) cvState.wait_for(lock, boost::chrono::milliseconds(200));
                bWorking = true;
                bNewData = false;
                bTelegramReady = false;
                ptResult.reset();  // never collected
            }
            vRunPass(lastTransparent);
        }
    } catch (const boost::thread_interrupted&) {
        vEndPass(nullptr, true);
        vDispLog("Thread closed!", 2);
    } catch (std::exception& e) {
        TALVERON::ExceptionLog logged(e, "Disp::vDispThread() failed", __FILE__, __LINE__);
        vEndPass(Telegram::generateMsgTelegram(1, 2, 0, 0, "vDispThread crashed! Restart webservice!",
                                               TALVERON::MsgTypDialog, TALVERON::MsgIconNone,
                                               TALVERON::MsgSevWarning, -1),
                 true);
    }
}

// Ends a pass: a result (if any) waits for ptgGet, and the worker is idle,
// or gone when `workerEnds`.
void Disp::vEndPass(type_pTelegram result, bool workerEnds) {
    {
        boost::lock_guard<boost::mutex> lock(mtx);
        if (result) {
            ptResult = std::move(result);
            bTelegramReady = true;
        }
        if (workerEnds) bWorkerEnded = true;
        bNewData = false;
        bWorking = false;
    }
    cvState.notify_all();
}

namespace {

// The row templates of one pass, copied at its start.
struct PassRows {
    Json::Value rows, rowsTrans, mRows;
    std::uint8_t fmIdx = kAbsent;
};

// The counts of one pass over the data copy. A count that is missing or null
// is 0; one that is no number from 0 to 2^32 - 1 (a text, a flag, a negative
// number, ...) counts as 0 too, and the pass names it in one warning.
class PassCounts {
public:
    explicit PassCounts(const Json::Value& data) : jData(data) {}

    const Json::Value& data() const { return jData; }

    unsigned uRead(const std::string& path) {
        const auto found = matches(jData, path);
        if (found.empty() || found[0]->isNull()) return 0;
        const Json::Value& v = *found[0];
        const double d = v.isNumeric() ? v.asDouble() : -1;
        if (d >= 0 && d < 4294967296.0) return static_cast<unsigned>(d);
        if (uBad++ == 0) strFirstBad = path + " = " + TALVERON::JSON::toText(v).substr(0, 40);
        return 0;
    }

    // The one warning of the pass, when a count was taken as 0.
    void vReport() const {
        if (uBad == 0) return;
        Disp::vDispLog("vDispThread: " + std::to_string(uBad) + " count(s) not a number, taken as 0, first " +
                           strFirstBad,
                       3);
    }

private:
    const Json::Value& jData;
    unsigned uBad = 0;
    std::string strFirstBad;
};

// A changed sensor menu of connector (g, c): its change flag goes back to
// false, and its row list shows the "FM" row only while the menu has lines.
void writeSensorMenuRows(PassCounts& counts, Telegram* tg, unsigned short& idx, unsigned g, unsigned c,
                         const PassRows& t) {
    const std::string flagPath = Disp::strPath(JsonForm::strPthDataGM_FmIchg, g, c);
    const auto changed = matches(counts.data(), flagPath);
    if (changed.empty() || !changed[0]->isBool() || !changed[0]->asBool()) return;

    Disp::vDispLog("ptgGet fmchg true, M_: " + std::to_string(c), 1);
    Json::Value cleared(false);
    JsonForm::vInstrSetVal(tg, idx++, flagPath, cleared, 0, false);
    unsigned n = counts.uRead(Disp::strPath(JsonForm::strPthDataGM_FmIcnt, g, c));
    if (n > kMaxMenuLines) {
        Disp::vDispLog("ptgGet FM.ICNT " + std::to_string(n) + " cut to " + std::to_string(kMaxMenuLines), 3);
        n = kMaxMenuLines;
    }
    const std::string rowsPath = Disp::strPath(Disp::strPthGiM_iRows, g, c);
    if (n == 0) {
        Json::Value withoutFm = t.mRows;
        if (withoutFm.isArray() && t.fmIdx < withoutFm.size()) withoutFm[t.fmIdx] = Json::Value();
        JsonForm::vInstrSetVal(tg, idx++, rowsPath, withoutFm, 0, false);
        return;
    }
    Json::Value rows = t.mRows;
    JsonForm::vInstrSetVal(tg, idx++, rowsPath, rows, 0, false);
    Json::Value lines(Json::arrayValue);
    for (unsigned i = 0; i < n; ++i) lines.append(Disp::strPath(Disp::FMI, i));
    JsonForm::vInstrSetVal(tg, idx++, Disp::strPath(Disp::strPthGiM_iFmMenRows, g, c), lines, 0, false);
}

// A count of the image as a 16-bit number.
unsigned count16(PassCounts& counts, const std::string& path) {
    return static_cast<std::uint16_t>(counts.uRead(path));
}

}  // namespace

// One pass over the data copy; only this thread reads jData while bWorking is set.
void Disp::vRunPass(bool& lastTransparent) {
    if (PassProbe probe = pfPassProbe) probe(jData);
    PassRows t;
    {
        std::shared_lock<std::shared_mutex> lock(templateMutex());
        t.rows = j_ROWStruct;
        t.rowsTrans = j_ROWStructTrans;
        t.mRows = jM_ROWStruct;
        t.fmIdx = u8FMidx;
    }
    type_pTelegram telegram = newSetTelegram();
    Telegram* tg = telegram.get();
    unsigned short idx = 0;
    const bool transparent = bTransparent;
    if (transparent != lastTransparent) {
        JsonForm::vInstrSetVal(tg, idx++, strPthRows, transparent ? t.rowsTrans : t.rows, 0, false);
    }
    const bool switchedOn = transparent && !lastTransparent;

    PassCounts counts(jData);
    const unsigned devices = count16(counts, JsonForm::strPthDataGCT);
    for (unsigned g = 0; g < devices && g < kAbsent; ++g) {
        boost::this_thread::interruption_point();
        vDispLog("ptgGet G: " + std::to_string(g), 0);
        const unsigned connectors = count16(counts, strPath(JsonForm::strPthDataGM_CT, g));
        for (unsigned c = 0; c < connectors && c < kAbsent; ++c) {
            if (switchedOn) {
                Json::Value empty = JsonForm::jGetDeviceNode(DEVICENODE_M_, false);
                JsonForm::vInstrSetVal(tg, idx++, strPath(JsonForm::strPthDataGM_, g, c), empty, 0, false);
                vDeactivate(tg, idx, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(c), kAbsent);
            }
            vDispLog("ptgGet M_: " + std::to_string(c), 0);
            if (!transparent) writeSensorMenuRows(counts, tg, idx, g, c, t);
        }
    }
    counts.vReport();
    lastTransparent = transparent;
    vEndPass(idx > 0 ? std::move(telegram) : nullptr);
    vDispLog("vDispThread pass done, entries: " + std::to_string(idx), 0);
}

// ---- Network and supply rows ----

type_pTelegram Disp::ptSwitchDhcp(bool dhcp, bool withApp) {
    try {
        Json::Value rows;
        {
            std::shared_lock<std::shared_mutex> lock(templateMutex());
            rows = dhcp ? j_GeROWStructDhcp : j_GeROWStruct;
        }
        if (withApp) rows.append(JsonForm::strJS[171]);  // "APP"
        type_pTelegram telegram = newSetTelegram();
        JsonForm::vInstrSetVal(telegram.get(), 0, strPthGeRows, rows, 0, false);
        return telegram;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::ptSwitchDhcp() failed");
    }
}

type_pTelegram Disp::ptDeactivateSVakku(const Json::Value& master) {
    try {
        type_pTelegram telegram = std::make_unique<Telegram>(JsonForm::strDataInstrDelValRaw);
        const auto found = matches(master, strPthSVMenRows);
        if (found.empty() || !found[0]->isArray()) return telegram;
        const Json::Value& rows = *found[0];
        int ref = -1;  // the last "REF" row
        for (Json::ArrayIndex i = rows.size(); i > 0; --i) {
            if (rows[i - 1].isString() && rows[i - 1].asString() == JsonForm::strJS[38]) {
                ref = static_cast<int>(i - 1);
                break;
            }
        }
        if (ref < 0) {
            vDispLog("ptDeactivateSVakku: no \"REF\" row, nothing removed", 3);
            return telegram;
        }
        unsigned idx = 0;
        for (int i = static_cast<int>(rows.size()) - 1; i >= ref; --i) {
            JsonForm::vInstrDelVal(telegram.get(), idx++, strPthSVMenRows + strPath("[%d]", i), 0);
        }
        return telegram;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::ptDeactivateSVakku() failed");
    }
}

// ---- Battery estimate ----

namespace {

// State of the estimate between calls, shared by every Disp.
struct AkkuState {
    std::mutex mtx;
    boost::posix_time::ptime t1;          // start of the current mode
    boost::posix_time::ptime tlastvalue;  // time of the last extrapolated value
    std::uint8_t lmold = 0;
    int timeold = 0;
    float krestold = 0;
    float standardtime = 0;
    float kdiffold = 0;
    std::uint32_t minutes = 0;
    std::uint32_t minutesold = 0;
};

AkkuState& akku() {
    static AkkuState state;
    return state;
}

// A battery value as the instruments write it ("-0,35"), as a finite float.
bool bAkkuValue(const Json::Value& v, float& out) {
    if (v.isNumeric()) {
        out = static_cast<float>(v.asDouble());
        return std::isfinite(out);
    }
    if (!v.isString()) return false;
    std::string text = v.asString();
    JsonForm::vComToPoint(text, false);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    errno = 0;
    char* end = nullptr;
    out = std::strtof(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(out);
}

boost::posix_time::ptime now() {
    const std::uint64_t ms = TALVERON::defaultClock()->u64NowMillis();
    return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
           boost::posix_time::milliseconds(static_cast<std::int64_t>(ms));
}

// Whole minutes from `from` to `to`; 0 when `from` was never set.
int minutesBetween(const boost::posix_time::ptime& from, const boost::posix_time::ptime& to) {
    if (from.is_special()) return 0;
    return static_cast<int>((to - from).total_microseconds() / 1000000 / 60);
}

std::string localText(const boost::posix_time::ptime& t) {
    if (t.is_special()) return boost::posix_time::to_simple_string(t);
    const std::tm tm =
        boost::posix_time::to_tm(boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(t));
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &tm);
    return text;
}

// Minutes truncated to an unsigned number: below 0 gives 0, beyond the range
// its largest value; false for NaN.
bool bToMinutes(float f, std::uint32_t& out) {
    if (std::isnan(f)) return false;
    if (f <= 0) {
        out = 0;
    } else if (f >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
        out = std::numeric_limits<std::uint32_t>::max();
    } else {
        out = static_cast<std::uint32_t>(f);
    }
    return true;
}

void akkuLog(const std::string& text) { Disp::vDispLog(text, 1); }

// The estimate in minutes; false when there is none ("- - -").
bool bEstimate(const Json::Value& master, std::uint32_t& result) {
    const bool log = TALVERON::Logger::Instance().isLog(1);
    float sum = 0;
    bool positive = false, negative = false;
    for (const std::string* path : {&JsonForm::strPthDataGAkkuLsa_ndl, &JsonForm::strPthDataGAkkuLsb_ndl}) {
        for (const Json::Value* v : matches(master, *path)) {
            float value = 0;
            if (bAkkuValue(*v, value)) {
                sum += value;
            } else {
                sum = 0;
            }
            if (log) akkuLog(formatted("Akku LS: %f - Summe: %f", value, sum));
            if (sum > 0) positive = true;
            if (sum < 0) negative = true;
        }
    }
    std::uint8_t lm = 0;
    if (positive && !negative) lm = 1;
    if (negative && !positive) {
        lm = 2;
        sum = -sum;
    }
    akkuLog("Akku LM: " + std::to_string(lm));
    if (lm == 0) return false;

    AkkuState& s = akku();
    const boost::posix_time::ptime t2 = now();
    const bool changed = lm != s.lmold;
    if (changed) {
        s.t1 = t2;
        s.timeold = 0;
        // A capacity change of the previous mode says nothing about this one.
        s.kdiffold = 0;
        s.tlastvalue = boost::posix_time::ptime();
    }
    s.lmold = lm;
    if (log) akkuLog("Akku Time t1: " + localText(s.t1) + " / t2: " + localText(t2));

    float krest = 0;
    unsigned cnt = 0;
    for (const std::string* path : {&JsonForm::strPthDataGAkkuRka_ndl, &JsonForm::strPthDataGAkkuRkb_ndl}) {
        for (const Json::Value* v : matches(master, *path)) {
            float value = 0;
            if (bAkkuValue(*v, value)) krest += value;
            ++cnt;
        }
    }
    if (log) akkuLog(formatted("Akku krest: %f", krest));
    // Without capacities, or without a current at the start of a mode, there
    // is nothing to estimate from; the next call starts the mode afresh.
    if (cnt == 0 || (changed && sum == 0)) {
        akkuLog("Akku no estimate: " + std::to_string(cnt) + " capacity values");
        s.lmold = 0;
        return false;
    }
    if (changed) {
        s.krestold = krest;
        s.standardtime = static_cast<float>(6.9 / (static_cast<double>(sum) / cnt) * 60.0);
    }
    if (log) akkuLog(formatted("Akku krestold: %f", s.krestold));

    float kdiff = lm == 1 ? krest - s.krestold : s.krestold - krest;
    if (kdiff < 0) kdiff = 0;
    const int time = minutesBetween(s.t1, t2);
    if (log) {
        akkuLog(formatted("Akku kdiff: %f", kdiff) + " - time: " + std::to_string(time) + ", timeold " +
                std::to_string(s.timeold));
    }
    const float rest = lm == 1 ? 100.0f * cnt - krest : krest - 5.0f * cnt;
    bool ok = true;
    if (kdiff <= 5.0f * cnt) {
        ok = bToMinutes((s.standardtime / 100.0f) * (rest / cnt), s.minutes);
        result = s.minutes;
        s.minutesold = s.minutes;
        akkuLog("Akku kdiff < 5prozent - Akku minutes = " + std::to_string(s.minutes));
    } else if (time == s.timeold) {
        result = s.minutesold;
    } else if (kdiff != s.kdiffold) {
        if (log) akkuLog(formatted("Akku kdiff changed, was %f", s.kdiffold));
        s.kdiffold = kdiff;
        const float perKdiff = rest / kdiff;  // kdiff > 5 * cnt > 0
        const float f = static_cast<float>(time) * perKdiff;
        if (log) {
            akkuLog(formatted("Akku toload: %f", rest));
            akkuLog(formatted("Akku krest - (5 * cnt)/kdiff: %f", perKdiff));
            akkuLog(formatted("Akku f: %f", f));
        }
        ok = bToMinutes(f, s.minutes);
        result = s.minutes;
        s.minutesold = s.minutes;
        s.tlastvalue = t2;
    } else {
        const long long left = static_cast<long long>(s.minutesold) - minutesBetween(s.tlastvalue, t2);
        if (log) akkuLog(formatted("Akku min f: %f", static_cast<double>(left)));
        s.minutes = left < 0 ? 0 : static_cast<std::uint32_t>(left);
        result = s.minutes;
        s.tlastvalue = t2;
        s.minutesold = s.minutes;
    }
    s.timeold = time;
    akkuLog("Akku minutes: " + std::to_string(result));
    return ok;
}

}  // namespace

type_pTelegram Disp::ptgGetAkkuCalculation(const Json::Value& master) {
    try {
        Json::Value value("- - -");
        {
            std::lock_guard<std::mutex> lock(akku().mtx);
            std::uint32_t minutes = 0;
            if (bEstimate(master, minutes)) value = Json::Value(static_cast<Json::UInt>(minutes));
        }
        type_pTelegram telegram = newSetTelegram();
        JsonForm::vInstrSetVal(telegram.get(), 0, kPthSvLzVal, value, 0, false);
        return telegram;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "Disp::ptgGetAkkuCalculation() failed");
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
