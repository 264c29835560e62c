#include "LoggingCommandRunner.h"

#include "Logger.h"

namespace VexoraHost {

TALVERON::CommandResult LoggingCommandRunner::run(const std::vector<std::string>& argv) {
    std::string line = "vexora_host: command not run:";
    for (const std::string& arg : argv) line += " [" + arg + "]";
    TALVERON::Logger::Instance().Log(line, 2);
    TALVERON::CommandResult result;
    result.iExitCode = 0;
    return result;
}

}  // namespace VexoraHost
