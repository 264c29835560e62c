#include "JSONObject.h"

#include "ExceptionLog.h"
#include "JsonPath.h"
#include "JsonText.h"
#include "Logger.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TALVERON {
namespace JSON {

JSONObject::JSONObject() = default;

JSONObject::JSONObject(int id, const std::string& text) : iID(id) { parseInto(text); }

JSONObject::JSONObject(const std::string& text) { parseInto(text); }

JSONObject::JSONObject(Json::Value& value) : jRoot(value) {}

JSONObject::JSONObject(const JSONObject& other) : iID(other.iID), jRoot(other.jRoot), strFilePath(other.strFilePath) {}

JSONObject& JSONObject::operator=(const JSONObject& other) {
    if (this != &other) {
        iID = other.iID;
        jRoot = other.jRoot;
        strFilePath = other.strFilePath;
        bCacheValid = false;
    }
    return *this;
}

JSONObject::~JSONObject() = default;

void JSONObject::parseInto(const std::string& text) {
    std::string error;
    if (!parse(text, jRoot, &error)) {
        jRoot = Json::Value();
        Logger::Instance().Log("JSONObject: text does not parse: " + error, 4);
    }
    bCacheValid = false;
}

Json::Value& JSONObject::getRootValue() {
    bCacheValid = false;
    return jRoot;
}

Json::Value& JSONObject::getValue(const char* key) {
    bCacheValid = false;
    if (!jRoot.isObject()) jRoot = Json::Value(Json::objectValue);
    return jRoot[key];
}

Json::Value& JSONObject::getValue(std::string& key) { return getValue(key.c_str()); }

void JSONObject::getValue(std::string& path, std::vector<Json::Value>& hits, std::vector<std::string>* paths) const {
    JsonPath::compile(path);  // throws for a malformed path
    std::vector<const Json::Value*> found;
    JsonPath::Parse(jRoot, path, &found, paths);
    for (const Json::Value* v : found) hits.push_back(*v);
}

std::string JSONObject::getRepresentation() {
    if (!bCacheValid) {
        strCache = toText(jRoot);
        bCacheValid = true;
    }
    return strCache;
}

bool JSONObject::setRepresentation(std::string& text) {
    std::string error;
    bCacheValid = false;
    if (parse(text, jRoot, &error)) return true;
    jRoot = Json::Value();
    Logger::Instance().Log("JSONObject::setRepresentation: text does not parse: " + error, 1);
    return false;
}

void JSONObject::updateValue(Json::Value& value) {
    jRoot.swap(value);
    bCacheValid = false;
}

void JSONObject::setValue(Json::Value& value) {
    jRoot = value;
    bCacheValid = false;
}

void JSONObject::removeMember(const char* key) {
    if (jRoot.isObject()) jRoot.removeMember(key);
    bCacheValid = false;
}

void JSONObject::removeMember(const std::string& key) { removeMember(key.c_str()); }

void JSONObject::setID(int id) { iID = id; }

void JSONObject::loadFromFile(const std::string& path) {
    try {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot open " + path);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        Json::Value root;
        if (!parse(text.str(), root, &error)) throw std::runtime_error(path + ": " + error);
        jRoot.swap(root);
        strFilePath = path;
        bCacheValid = false;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JSONObject::loadFromFile() failed");
    }
}

void JSONObject::modifyByInstruction(JSONObject& document, const InstructionBody& instructions,
                                     std::vector<ModifiedPath>* changes) {
    try {
        JsonModifier::apply(document.getRootValue(), instructions, changes);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "JSONObject::modifyByInstruction() failed");
    }
}

}  // namespace JSON
}  // namespace TALVERON
