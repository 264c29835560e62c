#include "JsonGetAnswer.h"

#include "JsonPath.h"
#include "JsonText.h"

#include <vector>

namespace TALVERON {
namespace JSON {

namespace {

Json::Value entry(const std::string& path) {
    Json::Value e(Json::objectValue);
    e["DEST"]["PATH"] = path;
    e["MODE"] = 0;
    return e;
}

void answerPath(const Json::Value& document, const std::string& requested, Json::Value& out) {
    const std::size_t dollar = requested.find('$');
    std::vector<const Json::Value*> hits;
    std::vector<std::string> paths;
    if (dollar != std::string::npos) JsonPath::Parse(document, requested.substr(dollar), &hits, &paths);
    if (hits.empty()) {
        out.append(entry(requested));
        return;
    }
    for (std::size_t k = 0; k < hits.size(); ++k) {
        Json::Value e = entry(paths[k]);
        e["VAL"] = *hits[k];
        out.append(e);
    }
}

}  // namespace

Json::Value buildGetAnswer(const Json::Value& document, const std::string& request) {
    Json::Value telegrams;
    if (!parse(request, telegrams)) throw InvalidTelegram("Invalid JSON Telegram");
    if (!telegrams.isArray()) throw InvalidTelegram("Invalid JSON Telegram (not Arrayed)");

    Json::Value body(Json::objectValue);
    Json::Value& out = body["INST"]["SET"]["VAL"] = Json::Value(Json::arrayValue);
    for (const Json::Value& telegram : telegrams) {
        if (!telegram.isObject() || !telegram["INST"].isObject() || !telegram["INST"]["GET"].isObject()) continue;
        const Json::Value& gets = telegram["INST"]["GET"]["VAL"];
        if (!gets.isArray()) continue;
        for (const Json::Value& get : gets) {
            if (!get.isObject() || !get["DEST"].isObject()) continue;
            const Json::Value& path = get["DEST"]["PATH"];
            if (!path.isString()) throw InvalidTelegram("Invalid JSON Telegram");
            answerPath(document, path.asString(), out);
        }
    }
    Json::Value answer(Json::arrayValue);
    answer.append(body);
    return answer;
}

}  // namespace JSON
}  // namespace TALVERON
