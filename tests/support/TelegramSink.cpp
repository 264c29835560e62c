#include "ComTaskProbe.h"

namespace vextest {

namespace {

bool bHasPath(const Json::Value& entries, const std::string& path) {
    if (!entries.isArray()) return false;
    for (const auto& entry : entries) {
        if (entry.isObject() && entry["DEST"]["PATH"] == Json::Value(path)) return true;
    }
    return false;
}

}  // namespace

TelegramSink::TelegramSink(TALVERON::type_sigComEventTelegram& signal) {
    connection = signal.connect([this](TALVERON::type_pTelegram& t) {
        if (!t) return;
        std::lock_guard<std::mutex> lock(mtx);
        seen.push_back(*t);
    });
}

TelegramSink::~TelegramSink() = default;

std::vector<TALVERON::Telegram> TelegramSink::all() {
    std::lock_guard<std::mutex> lock(mtx);
    return seen;
}

std::vector<TALVERON::Telegram> TelegramSink::touching(const std::string& path) {
    std::vector<TALVERON::Telegram> out;
    for (auto& t : all()) {
        const Json::Value& inst = t.getRootValue()["INST"];
        if (bHasPath(inst["SET"]["VAL"], path) || bHasPath(inst["DEL"]["VAL"], path)) out.push_back(t);
    }
    return out;
}

Json::Value TelegramSink::lastSet(const std::string& path) {
    Json::Value found;
    for (auto& t : all()) {
        const Json::Value& set = t.getRootValue()["INST"]["SET"]["VAL"];
        if (!set.isArray()) continue;
        for (const auto& entry : set) {
            if (entry.isObject() && entry["DEST"]["PATH"] == Json::Value(path)) found = entry["VAL"];
        }
    }
    return found;
}

std::size_t TelegramSink::size() {
    std::lock_guard<std::mutex> lock(mtx);
    return seen.size();
}

void TelegramSink::clear() {
    std::lock_guard<std::mutex> lock(mtx);
    seen.clear();
}

}  // namespace vextest
