#include "SampleData.h"

#include "Logger.h"
#include "Redaction.h"

#include <json/writer.h>

namespace TALVERON {

namespace {

constexpr int kDebugSeverity = 1;

}  // namespace

void SampleData::ShowJsonTree(Json::Value& value, bool whole, std::string title) {
    Logger& log = Logger::Instance();
    if (!log.isLog(kDebugSeverity)) return;
    Json::Value shown = value;
    redactSecrets(shown);
    std::stringstream out;
    out << title << '\n';
    ShowJsonTreeHelper(shown, whole, out);
    log.Log(out.str(), kDebugSeverity);
}

void SampleData::ShowJsonTreeHelper(Json::Value& value, bool whole, std::stringstream& out) {
    if (whole) {
        out << value << '\n';
        return;
    }
    if (value.isObject()) {
        const Json::Value::Members names = value.getMemberNames();
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            Json::Value& member = value[*name];
            if (member.isNull()) continue;
            if (member.isArray() || member.isObject()) {
                ShowJsonTreeHelper(member, whole, out);
            } else {
                out << *name << ": " << member;
            }
        }
        out << '\n';
    } else if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            out << "Array Element[" << i << "] = .." << '\n';
            ShowJsonTreeHelper(value[i], whole, out);
        }
        out << '\n';
    }
}

}  // namespace TALVERON
