#include "JsonForm.h"

#include "JsonText.h"
#include "Logger.h"

namespace ZELMARK {
namespace Fieldlink {

namespace {

// Entry `index` of the list, made from a copy of entry 0 when it is not entry 0.
Json::Value& entryFromPattern(Json::Value& list, unsigned int index) {
    if (index != 0) list[index] = list[0];
    return list[index];
}

}  // namespace

void JsonForm::vInstrSetVal(Json::Value& root, unsigned int index, std::string& path, Json::Value& value,
                            unsigned int mode, bool log) {
    Json::Value& entry = entryFromPattern(root["INST"]["SET"]["VAL"], index);
    entry["DEST"]["PATH"] = path;
    entry["VAL"] = value;
    entry["MODE"] = mode;
    if (log && TALVERON::Logger::Instance().isLog(1)) {
        TALVERON::Logger::Instance().Log("JsonForm: vInstrSetVal " + TALVERON::JSON::toText(root), 1);
    }
}

void JsonForm::vInstrSetVal(TALVERON::Telegram* telegram, unsigned int index, std::string path, Json::Value& value,
                            unsigned int mode, bool log) {
    vInstrSetVal(telegram->getRootValue(), index, path, value, mode, log);
}

void JsonForm::vInstrDelVal(Json::Value& root, unsigned int index, std::string& path, unsigned int mode) {
    Json::Value& entry = entryFromPattern(root["INST"]["DEL"]["VAL"], index);
    entry["DEST"]["PATH"] = path;
    entry["MODE"] = mode;
}

void JsonForm::vInstrDelVal(TALVERON::Telegram* telegram, unsigned int index, std::string path, unsigned int mode) {
    vInstrDelVal(telegram->getRootValue(), index, path, mode);
}

}  // namespace Fieldlink
}  // namespace ZELMARK
