#pragma once
// The one way outside programs are started: an argument vector, never a
// shell. Tests install a recording runner with scripted results.

#include <memory>
#include <string>
#include <vector>

namespace TALVERON {

struct CommandResult {
    int iExitCode = -1;    // exit status; -1 when the program could not run or was killed
    std::string strOutput; // what it wrote to standard output
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // argv[0] is the program (a path, or a name looked up in PATH).
    virtual CommandResult run(const std::vector<std::string>& argv) = 0;
};

// fork/exec through posix_spawnp; standard output is collected, standard
// error is left to the process's own.
class ProcessCommandRunner : public CommandRunner {
public:
    CommandResult run(const std::vector<std::string>& argv) override;
};

std::shared_ptr<CommandRunner> defaultCommandRunner();
void setDefaultCommandRunner(std::shared_ptr<CommandRunner> runner);  // null restores the process runner

}  // namespace TALVERON
