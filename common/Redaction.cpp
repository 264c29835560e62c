#include "Redaction.h"

#include "JsonPath.h"
#include "JsonText.h"

#include <stdexcept>

namespace TALVERON {

const char* const kRedactedText = "***";

namespace {

bool pathNamesSecret(const Json::Value& entry) {
    if (!entry.isObject() || !entry["DEST"].isObject() || !entry["DEST"]["PATH"].isString()) return false;
    try {
        for (const JSON::PathStep& step : JSON::JsonPath::compile(entry["DEST"]["PATH"].asString())) {
            if (step.kind == JSON::PathStep::Member && isSecretKey(step.strKey)) return true;
        }
    } catch (const std::invalid_argument&) {
        return false;
    }
    return false;
}

}  // namespace

bool isSecretKey(const std::string& key) {
    return key == "PW" || key == "TOKN" || key == "PSK" || key.find("PASS") != std::string::npos;
}

void redactSecrets(Json::Value& value) {
    if (value.isObject()) {
        const bool secretEntry = pathNamesSecret(value);
        for (const std::string& key : value.getMemberNames()) {
            if (isSecretKey(key) || (secretEntry && key == "VAL")) {
                value[key] = kRedactedText;
            } else {
                redactSecrets(value[key]);
            }
        }
    } else if (value.isArray()) {
        for (Json::Value& element : value) redactSecrets(element);
    }
}

std::string redactedText(const std::string& text) {
    if (text.empty()) return text;
    Json::Value value;
    if (!JSON::parse(text, value)) return "<" + std::to_string(text.size()) + " bytes, not JSON>";
    redactSecrets(value);
    return JSON::toText(value);
}

}  // namespace TALVERON
