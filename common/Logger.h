#pragma once
// Process-wide logger. Severities: 0 trace, 1 debug, 2 info, 3 warning,
// 4 error, 5 fatal. Until configure() is called it writes warnings and worse
// to standard error.

#include <json/value.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog { class logger; }

namespace TALVERON {

// File settings of "$.INI.CONFIG.LOGFILE" (see config/README.md).
struct LogFileSettings {
    std::string strPath = "/var/log/vexora";
    std::string strName = "gateway";
    std::string strExtension = "log";
    unsigned long ulMaxSize = 1048576;   // bytes per file before it rotates
    unsigned uiMaxFiles = 5;             // rotated files kept beside the current one
    int iLevel = 2;
    bool bDeleteAtStart = false;

    static LogFileSettings fromJson(const Json::Value& logfile);
    std::string strFileName() const;
    bool bSameFile(const LogFileSettings& other) const;
};

class Logger {
public:
    static Logger& Instance();

    void Log(const std::string& text, int severity);
    void Log(const char* text, int severity);
    // True when a line of this severity would be written; lets callers skip formatting.
    bool isLog(int severity) const;
    void ForceFlushLog();

    // Applies "$.INI.CONFIG.LOGFILE". A changed level takes effect at once; the
    // file is reopened only when its place or rotation settings changed.
    void configure(const Json::Value& logfile);
    void setLevel(int severity);
    int getLevel() const;
    // Back to standard error (tests, shutdown).
    void reset();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();
    ~Logger();
    std::shared_ptr<spdlog::logger> current() const;

    mutable std::mutex mtx;
    std::shared_ptr<spdlog::logger> ptLogger;
    LogFileSettings settings;
    bool bToFile = false;
    std::atomic<int> iLevel{3};
};

}  // namespace TALVERON
