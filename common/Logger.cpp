#include "Logger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <stdexcept>

namespace TALVERON {

namespace {

int clampSeverity(int severity) { return std::min(std::max(severity, 0), 5); }

std::shared_ptr<spdlog::logger> makeStderrLogger() {
    auto logger = std::make_shared<spdlog::logger>(
        "gateway", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_level(spdlog::level::trace);
    return logger;
}

// Removes the current file and every rotated one ("name.log", "name.1.log", ...).
void deleteLogFiles(const LogFileSettings& s) {
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    fs::remove(s.strFileName(), ec);
    for (unsigned i = 1; i <= s.uiMaxFiles; ++i) {
        fs::remove(s.strPath + "/" + s.strName + "." + std::to_string(i) + "." + s.strExtension, ec);
    }
}

}  // namespace

LogFileSettings LogFileSettings::fromJson(const Json::Value& j) {
    LogFileSettings s;
    if (!j.isObject()) return s;
    if (j["LOGPATH"].isString()) s.strPath = j["LOGPATH"].asString();
    if (j["LOGNAME"].isString()) s.strName = j["LOGNAME"].asString();
    if (j["LOGEXT"].isString()) s.strExtension = j["LOGEXT"].asString();
    if (j["LOGSIZE"].isUInt64() && j["LOGSIZE"].asUInt64() > 0) s.ulMaxSize = j["LOGSIZE"].asUInt64();
    if (j["LOGFILES"].isUInt()) s.uiMaxFiles = j["LOGFILES"].asUInt();
    if (j["LOGLEVEL"].isInt()) s.iLevel = clampSeverity(j["LOGLEVEL"].asInt());
    if (j["LOGDELETE"].isBool()) s.bDeleteAtStart = j["LOGDELETE"].asBool();
    return s;
}

std::string LogFileSettings::strFileName() const {
    return strPath + "/" + strName + "." + strExtension;
}

bool LogFileSettings::bSameFile(const LogFileSettings& o) const {
    return strPath == o.strPath && strName == o.strName && strExtension == o.strExtension &&
           ulMaxSize == o.ulMaxSize && uiMaxFiles == o.uiMaxFiles;
}

Logger& Logger::Instance() {
    static Logger instance;
    return instance;
}

Logger::Logger() : ptLogger(makeStderrLogger()) {}

Logger::~Logger() = default;

std::shared_ptr<spdlog::logger> Logger::current() const {
    std::lock_guard<std::mutex> lock(mtx);
    return ptLogger;
}

bool Logger::isLog(int severity) const { return severity >= iLevel.load(std::memory_order_relaxed); }

void Logger::Log(const std::string& text, int severity) {
    if (!isLog(severity)) return;
    current()->log(static_cast<spdlog::level::level_enum>(clampSeverity(severity)), text);
}

void Logger::Log(const char* text, int severity) { Log(std::string(text ? text : ""), severity); }

void Logger::ForceFlushLog() { current()->flush(); }

void Logger::setLevel(int severity) { iLevel = clampSeverity(severity); }

int Logger::getLevel() const { return iLevel; }

void Logger::configure(const Json::Value& logfile) {
    LogFileSettings next = LogFileSettings::fromJson(logfile);
    std::lock_guard<std::mutex> lock(mtx);
    iLevel = next.iLevel;
    if (bToFile && settings.bSameFile(next)) {
        settings = next;
        return;
    }
    std::shared_ptr<spdlog::logger> logger;
    try {
        boost::filesystem::create_directories(next.strPath);
        if (next.bDeleteAtStart) deleteLogFiles(next);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            next.strFileName(), next.ulMaxSize, next.uiMaxFiles);
        logger = std::make_shared<spdlog::logger>("gateway", sink);
    } catch (const std::exception& e) {
        // Not an ExceptionLog: that one logs through this logger, whose lock is held.
        throw std::runtime_error(std::string("Logger::configure() failed: ") + e.what());
    }
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::warn);
    ptLogger->flush();
    ptLogger = logger;
    settings = next;
    bToFile = true;
}

void Logger::reset() {
    std::lock_guard<std::mutex> lock(mtx);
    if (ptLogger) ptLogger->flush();
    ptLogger = makeStderrLogger();
    bToFile = false;
    iLevel = 3;
}

}  // namespace TALVERON
