// Writes a copy of a master JSON file with some members replaced:
//   vexora_box_config <in.json> <out.json> <path>=<json> ...
// A path names members by key, separated by '.', with [n] for an array
// element ("INI.CONFIG.LOGFILE.LOGPATH", "MEM.DEST[0].DEMO"); missing
// members are made, arrays grow by at most one element. The value is JSON
// text ("\"/tmp/x\"", 5, true). The copy appears whole or not at all.
#include "JsonText.h"

#include <json/value.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The member a path names, made where missing.
Json::Value& member(Json::Value& root, const std::string& path) {
    Json::Value* at = &root;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t end = path.find_first_of(".[", i);
        const std::string key = path.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (key.empty()) throw std::runtime_error("bad path " + path);
        at = &(*at)[key];
        i = end == std::string::npos ? path.size() : end;
        while (i < path.size() && path[i] == '[') {
            const std::size_t close = path.find(']', i);
            if (close == std::string::npos || close == i + 1) throw std::runtime_error("bad path " + path);
            const std::string digits = path.substr(i + 1, close - i - 1);
            if (digits.find_first_not_of("0123456789") != std::string::npos) throw std::runtime_error("bad path " + path);
            const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(std::stoul(digits));
            if (!at->isNull() && !at->isArray()) throw std::runtime_error(path + ": not an array");
            if (index > at->size()) throw std::runtime_error(path + ": index past the end");
            at = &(*at)[index];
            i = close + 1;
        }
        if (i < path.size() && path[i] == '.') ++i;
    }
    return *at;
}

void apply(Json::Value& root, const std::string& setting) {
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) throw std::runtime_error("no '=' in " + setting);
    Json::Value value;
    std::string error;
    if (!TALVERON::JSON::parse(setting.substr(eq + 1), value, &error)) {
        throw std::runtime_error("bad value in " + setting + ": " + error);
    }
    member(root, setting.substr(0, eq)) = value;
}

void writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename to " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vexora_box_config <in.json> <out.json> <path>=<json> ...\n");
        return 2;
    }
    try {
        Json::Value root;
        std::string error;
        if (!TALVERON::JSON::parse(readFile(argv[1]), root, &error)) throw std::runtime_error(std::string(argv[1]) + ": " + error);
        for (int i = 3; i < argc; ++i) apply(root, argv[i]);
        writeWhole(argv[2], root.toStyledString());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexora_box_config: %s\n", e.what());
        return 1;
    }
}
