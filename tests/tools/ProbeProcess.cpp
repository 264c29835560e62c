#include "ProbeProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vextest {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::vector<std::string> environment(const std::map<std::string, std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (settings.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    for (const auto& s : settings) env.push_back(s.first + "=" + s.second);
    return env;
}

}  // namespace

ProbeProcess::ProbeProcess(const std::string& program, const std::map<std::string, std::string>& settings) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("ProbeProcess: no pipe");
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("ProbeProcess: no pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The test ignores SIGPIPE; the tool gets the default back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env = environment(settings);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};

    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    iIn = in[1];
    iOut = out[0];
    iErr = err[0];
    if (rc != 0) {
        pid = -1;
        throw std::runtime_error("ProbeProcess: cannot start " + program + ": " + std::strerror(rc));
    }
}

ProbeProcess::~ProbeProcess() {
    closeFd(iIn);
    closeFd(iOut);
    closeFd(iErr);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void ProbeProcess::write(const std::string& input) {
    std::size_t at = 0;
    while (at < input.size() && iIn >= 0) {
        const ssize_t n = ::write(iIn, input.data() + at, input.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;  // the tool has ended
        }
    }
}

bool ProbeProcess::hold() {
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (r == pid && WIFSTOPPED(status)) return true;
    if (r == pid) pid = -1;  // it had ended: reaped here
    return false;
}

void ProbeProcess::resume() {
    if (pid > 0) kill(pid, SIGCONT);
}

void ProbeProcess::vPump(int timeoutMs) {
    struct pollfd fds[2] = {{iOut, POLLIN, 0}, {iErr, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[65536];
    int* fd[2] = {&iOut, &iErr};
    std::string* text[2] = {&strOut, &strErr};
    for (int k = 0; k < 2; ++k) {
        if (fds[k].revents == 0 || *fd[k] < 0) continue;
        const ssize_t n = read(*fd[k], buffer, sizeof buffer);
        if (n > 0) {
            text[k]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeFd(*fd[k]);
        }
    }
}

bool ProbeProcess::waitOutput(const std::string& text, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto endsWith = [&] { return strOut.size() >= text.size() && strOut.compare(strOut.size() - text.size(), text.size(), text) == 0; };
    while (!endsWith()) {
        if (iOut < 0 || std::chrono::steady_clock::now() >= until) return false;
        vPump(10);
    }
    return true;
}

ProbeResult ProbeProcess::finish(int timeoutMs) {
    closeFd(iIn);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while ((iOut >= 0 || iErr >= 0) && std::chrono::steady_clock::now() < until) vPump(10);
    ProbeResult result;
    if (pid > 0) {
        if (iOut >= 0 || iErr >= 0) kill(pid, SIGKILL);  // still running: hung
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        result.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    closeFd(iOut);
    closeFd(iErr);
    result.strOut = strOut;
    result.strErr = strErr;
    return result;
}

}  // namespace vextest
