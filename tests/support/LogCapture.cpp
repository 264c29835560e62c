#include "LogCapture.h"

#include "Logger.h"

#include <json/value.h>

#include <sstream>

namespace vextest {

LogCapture::LogCapture() { TALVERON::Logger::Instance().configure(settings()); }

Json::Value LogCapture::settings() const {
    Json::Value cfg;
    cfg["LOGPATH"] = dir.path();
    cfg["LOGNAME"] = "capture";
    cfg["LOGEXT"] = "log";
    cfg["LOGSIZE"] = 64 * 1024 * 1024;
    cfg["LOGFILES"] = 1;
    cfg["LOGLEVEL"] = 0;
    return cfg;
}

LogCapture::~LogCapture() { TALVERON::Logger::Instance().reset(); }

std::vector<std::string> LogCapture::all() {
    TALVERON::Logger::Instance().ForceFlushLog();
    std::istringstream in(readFile(dir.file("capture.log")));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // "[time] [name] [level] text"
        std::size_t at = 0;
        for (int i = 0; i < 3 && at != std::string::npos; ++i) {
            at = line.find("] ", at);
            if (at != std::string::npos) at += 2;
        }
        out.push_back(at == std::string::npos ? line : line.substr(at));
    }
    return out;
}

std::vector<std::string> LogCapture::lines() {
    std::vector<std::string> every = all();
    if (uMark >= every.size()) return {};
    return std::vector<std::string>(every.begin() + static_cast<long>(uMark), every.end());
}

std::vector<std::string> LogCapture::matching(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
}

void LogCapture::mark() { uMark = all().size(); }

}  // namespace vextest
