#pragma once
// A JSON document: id, root value, cached compact text and the file it came from.

#include "JsonModifier.h"

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

namespace TALVERON {
namespace JSON {

class JSONObject {
public:
    JSONObject();
    JSONObject(int id, const std::string& text);
    explicit JSONObject(const std::string& text);
    explicit JSONObject(Json::Value& value);
    JSONObject(const JSONObject& other);
    JSONObject& operator=(const JSONObject& other);
    virtual ~JSONObject();

    // The root, to be read or changed in place (the cached text is dropped).
    Json::Value& getRootValue();
    const Json::Value& getRootValue() const { return jRoot; }

    // A member of the root; made null when missing.
    Json::Value& getValue(const char* key);
    Json::Value& getValue(std::string& key);
    // Copies of every node the path matches, in document order; throws
    // std::invalid_argument for a malformed path.
    void getValue(std::string& path, std::vector<Json::Value>& hits, std::vector<std::string>* paths) const;

    // Compact text of the root.
    std::string getRepresentation();
    // Parses the text into the root. A text that does not parse leaves a null
    // root and gives false.
    bool setRepresentation(std::string& text);
    // Swaps the root with the argument.
    void updateValue(Json::Value& value);
    // Replaces the root by a copy.
    void setValue(Json::Value& value);
    void removeMember(const char* key);
    void removeMember(const std::string& key);

    int getID() const { return iID; }
    virtual void setID(int id);

    // Reads and strictly parses a JSON file; throws ExceptionLog
    // "JSONObject::loadFromFile() failed" when it cannot.
    void loadFromFile(const std::string& path);
    const std::string& getFilePath() const { return strFilePath; }

    // Applies the "INST" instructions of a telegram body to a document
    // (rules in JsonModifier.cpp); the document comes first. A refused body
    // changes nothing and is rethrown as ExceptionLog
    // "JSONObject::modifyByInstruction() failed".
    static void modifyByInstruction(JSONObject& document, const InstructionBody& instructions,
                                    std::vector<ModifiedPath>* changes);

    // For owners that share the document between threads.
    std::mutex& getMutex() const { return mtx; }

protected:
    void parseInto(const std::string& text);

    int iID = 0;
    Json::Value jRoot;

private:
    std::string strCache;
    bool bCacheValid = false;
    std::string strFilePath;
    mutable std::mutex mtx;
};

}  // namespace JSON
}  // namespace TALVERON
