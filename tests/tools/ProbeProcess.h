#pragma once
// The probe tool as a child process: standard input, output and error
// through pipes, settings through its environment.

#include <sys/types.h>

#include <map>
#include <string>

namespace vextest {

struct ProbeResult {
    int iStatus = -1;  // exit status; 128 + signal when killed
    std::string strOut;
    std::string strErr;
};

class ProbeProcess {
public:
    // Starts `program` with the test's environment plus `settings`.
    ProbeProcess(const std::string& program, const std::map<std::string, std::string>& settings);
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    void write(const std::string& input);
    // Stops the process (SIGSTOP) and waits until it is stopped; false when
    // it could not be stopped. resume() lets it go on (SIGCONT).
    bool hold();
    void resume();
    // Reads standard output until it ends with `text`; false on time-out.
    bool waitOutput(const std::string& text, int timeoutMs = 5000);
    // Closes standard input and collects everything until the process ends;
    // a process still running after the time-out is killed.
    ProbeResult finish(int timeoutMs = 20000);

private:
    void vPump(int timeoutMs);  // one poll round on both outputs

    pid_t pid = -1;
    int iIn = -1;
    int iOut = -1;
    int iErr = -1;
    std::string strOut;
    std::string strErr;
};

}  // namespace vextest
