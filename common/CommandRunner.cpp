#include "CommandRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace TALVERON {

namespace {

std::mutex runnerMutex;

std::shared_ptr<CommandRunner>& runnerSlot() {
    static std::shared_ptr<CommandRunner> runner = std::make_shared<ProcessCommandRunner>();
    return runner;
}

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return out;
        }
    }
}

}  // namespace

CommandResult ProcessCommandRunner::run(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return result;
    }
    result.strOutput = drain(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.iExitCode = WEXITSTATUS(status);
    return result;
}

std::shared_ptr<CommandRunner> defaultCommandRunner() {
    std::lock_guard<std::mutex> lock(runnerMutex);
    return runnerSlot();
}

void setDefaultCommandRunner(std::shared_ptr<CommandRunner> runner) {
    std::lock_guard<std::mutex> lock(runnerMutex);
    runnerSlot() = runner ? std::move(runner) : std::make_shared<ProcessCommandRunner>();
}

}  // namespace TALVERON
