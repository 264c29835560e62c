#include "Telegram.h"

#include "JsonText.h"
#include "Logger.h"
#include "MsgGenerator.h"
#include "Redaction.h"

#include <algorithm>
#include <utility>

namespace TALVERON {

namespace {

Json::Value parseValueText(const std::string& text) {
    Json::Value value;
    if (JSON::parse(text, value)) return value;
    return Json::Value(text);
}

Json::ArrayIndex listSize(const Json::Value& root, const char* kind) {
    if (!root.isObject() || !root["INST"].isObject() || !root["INST"][kind].isObject()) return 0;
    const Json::Value& list = root["INST"][kind]["VAL"];
    return list.isArray() ? list.size() : 0;
}

const char* listName(unsigned kind) {
    switch (kind) {
    case InstGet: return "GET";
    case InstSet: return "SET";
    case InstDel: return "DEL";
    default: return nullptr;
    }
}

// The GET, SET or DEL entry whose "DEST"."PATH" is `path`.
const Json::Value* findEntry(const Json::Value& root, unsigned kind, const std::string& path) {
    const char* list = listName(kind);
    if (list == nullptr) return nullptr;
    if (listSize(root, list) == 0) return nullptr;
    for (const Json::Value& entry : root["INST"][list]["VAL"]) {
        if (entry.isObject() && entry["DEST"].isObject() && entry["DEST"]["PATH"].isString() &&
            entry["DEST"]["PATH"].asString() == path) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

Telegram::Telegram() = default;

Telegram::Telegram(const std::string& text) : JSONObject(0, text), sdwFirstWord(1) {}


Telegram::~Telegram() = default;

void Telegram::init() {
    iID = 0;
    sdwFirstWord = 0;
    sdwDestination = 0;
    sdwThirdWord = 0;
    sdwLevel = 20;
}

void Telegram::setID(int id) {
    iID = id;
    Json::Value& root = getRootValue();
    if (root.isNull()) root = Json::Value(Json::objectValue);
    if (root.isObject()) root["INST"]["CID"] = id;
}

Json::Value Telegram::redactedBody() const {
    Json::Value body = getRootValue();
    redactSecrets(body);
    return body;
}

void Telegram::dump(int severity, std::string heading, DumpInformation info) const {
    Logger& log = Logger::Instance();
    if (!log.isLog(severity)) return;
    std::string line = std::move(heading);
    if (info & DumpWords) {
        line += " id: " + std::to_string(iID) + " words: " + std::to_string(sdwFirstWord) + ", " +
                std::to_string(sdwDestination) + ", " + std::to_string(sdwThirdWord) + ", " +
                std::to_string(sdwLevel);
    }
    if (info & DumpBody) line += " body: " + JSON::toText(redactedBody());
    log.Log(line, severity);
}

void Telegram::addInstructiontoTelegram(unsigned kind, std::string path, std::string value, int mode) {
    Json::Value& root = getRootValue();
    if (root.isNull()) root = Json::Value(Json::objectValue);
    Json::Value& inst = root["INST"];
    if (kind == InstMsg) {
        inst["MSG"]["VAL"].append(parseValueText(value));
        return;
    }
    Json::Value entry(Json::objectValue);
    entry["DEST"]["PATH"] = std::move(path);
    if (kind == InstGet) {
        inst["GET"]["VAL"].append(entry);
        return;
    }
    entry["MODE"] = mode;
    if (kind == InstSet) entry["VAL"] = parseValueText(value);
    const Json::ArrayIndex next = std::max(listSize(root, "SET"), listSize(root, "DEL"));
    inst[kind == InstSet ? "SET" : "DEL"]["VAL"][next] = entry;
}

Json::Value* Telegram::getInstructionValueRef(unsigned kind, const std::string& path) {
    const Json::Value* entry = findEntry(jRoot, kind, path);
    if (entry != nullptr) getRootValue();  // the caller may change it: drop the cached text
    return const_cast<Json::Value*>(entry);
}

Json::Value Telegram::getInstructionValue(unsigned kind, const std::string& path) const {
    const Json::Value* entry = findEntry(jRoot, kind, path);
    if (entry == nullptr || !entry->isMember("VAL")) return Json::Value();
    return (*entry)["VAL"];
}

std::unique_ptr<Telegram> Telegram::generateMsgTelegram(int first, int destination, int number, int number2,
                                                        std::string text, MsgTyp typ, MsgIcon icon, MsgSev sev,
                                                        int timeout) {
    auto telegram = std::make_unique<Telegram>();
    telegram->sdwFirstWord = first;
    telegram->sdwDestination = destination;
    telegram->getRootValue()["INST"]["MSG"]["VAL"].append(
        MsgGenerator(number, number2, std::move(text), typ, icon, sev, timeout).getMsg());
    return telegram;
}

}  // namespace TALVERON
