#include "ComTask.h"

#include "JsonForm.h"
#include "JsonPath.h"

#include <boost/format.hpp>
#include <boost/thread/thread.hpp>

#include <limits>
#include <mutex>
#include <regex>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

using TALVERON::Telegram;
using TALVERON::JSON::JsonPath;

namespace {

const std::regex kNumbering("([~][0-9]+$)");

std::string strText(const Json::Value& v) { return v.isConvertibleTo(Json::stringValue) ? v.asString() : ""; }

// Splits "name~12" into "name" and 12. A suffix too long for a number is
// no numbering: the text stays whole and the number 0.
std::string strStripNumbering(const std::string& text, unsigned long long* number) {
    std::smatch match;
    if (!std::regex_search(text, match, kNumbering)) return text;
    const std::string digits = match.str(1).substr(1);
    unsigned long long value = 0;
    for (char c : digits) {
        const unsigned d = static_cast<unsigned>(c - '0');
        if (value > (std::numeric_limits<unsigned long long>::max() - d) / 10) return text;
        value = value * 10 + d;
    }
    if (number != nullptr) *number = value;
    return text.substr(0, static_cast<std::size_t>(match.position(1)));
}

const Json::Value* ptFirst(const Json::Value& root, const std::string& path) {
    std::vector<const Json::Value*> found;
    JsonPath::Parse(root, path, &found, nullptr);
    return found.empty() ? nullptr : found.front();
}

}  // namespace

// ---- Lookups ----

void ComTask::vGetMInfos(Json::Value& adr, Json::Value& dim, Json::Value& kb) {
    if (gList.u16Count == 0) return;
    const Json::Value root = jRoot();
    const Json::Value& devices = jAt(jAt(root, "DATA"), "G");
    unsigned n = 0, active = 0;
    for (unsigned g = 0; active < gList.u16Count && g < gList.uWalkEnd(); ++g) {
        VexoraG* dev = gList.ptAt(g);
        if (dev == nullptr || !dev->bCheckActive()) continue;
        ++active;
        if (!dev->bCheckStartFlag() || !devices.isArray() || g >= devices.size()) continue;
        const Json::Value& connectors = jAt(devices[g], "M_");
        for (Json::ArrayIndex c = 0; connectors.isArray() && c < connectors.size(); ++c) {
            const Json::Value& act = jAt(connectors[c], "ACT");
            if (act.isNull()) break;
            if (!(act.isBool() && act.asBool())) continue;
            const Json::Value& channels = jAt(connectors[c], "M");
            for (Json::ArrayIndex m = 0; channels.isArray() && m < channels.size(); ++m) {
                const Json::Value& ch = channels[m];
                const Json::Value& on = jAt(ch, "ACT");
                if (on.isNull()) break;
                if (!(on.isBool() && on.asBool())) continue;
                adr[n] = jAt(ch, "ADR");
                dim[n] = jAt(jAt(jAt(ch, "BE"), "DIM"), "VAL");
                kb[n] = jAt(jAt(jAt(ch, "BEZ"), "KB"), "VAL");
                ++n;
            }
        }
    }
}

// The caller's document, copied under its lock.
static Json::Value jCallerCopy(TALVERON::JSON::JSONObject* doc) {
    if (doc == nullptr) return Json::Value();
    std::lock_guard<std::mutex> lock(doc->getMutex());
    return static_cast<const TALVERON::JSON::JSONObject&>(*doc).getRootValue();
}

void ComTask::vGetMName(Json::Value& name) {
    const Json::Value root = jCallerCopy(ptMasterDoc.load());
    const Json::Value* given = ptFirst(root, "$.DATA.DLE.DT.VAL");
    name = given != nullptr ? *given : Json::Value("VEXORA740");
    const std::string base = strText(name);
    const Json::Value* last = ptFirst(root, JsonForm::strPthServStatMeasFile);
    unsigned long long number = 0;
    const std::string file = strStripNumbering(last != nullptr ? strText(*last) : "", &number);
    if (file == base) name = base + "~" + std::to_string(number + 1);
}

bool ComTask::bGetMName(std::string& ext, std::string& shortName) {
    const Json::Value root = jCallerCopy(ptMasterDoc.load());
    std::vector<const Json::Value*> files;
    JsonPath::Parse(root, "$.MEM.MTAB[*].FILE", &files, nullptr);
    if (files.empty()) return false;
    ext = strText(*files.back());
    shortName = strStripNumbering(ext, nullptr);
    return true;
}

void ComTask::vDatabaseGetDest(unsigned int n, std::string& dest) {
    const Json::Value* list = ptFirst(jRoot(), "$.DATA.INI.DTBS.DUNC.UNC");
    dest = list != nullptr && list->isArray() && n < list->size() ? strText((*list)[n]) : "";
}

}  // namespace Fieldlink
}  // namespace ZELMARK
