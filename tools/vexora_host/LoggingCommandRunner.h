#pragma once
// The command runner of a host on a PC: outside commands (scripts,
// systemctl, shutdown, sudo cp, ...) are logged with their argument vector
// and not run; each reports success with no output.

#include "CommandRunner.h"

namespace VexoraHost {

class LoggingCommandRunner : public TALVERON::CommandRunner {
public:
    TALVERON::CommandResult run(const std::vector<std::string>& argv) override;
};

}  // namespace VexoraHost
