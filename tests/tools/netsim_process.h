// kra64-netsim as a child of the test, serving one simulated device on port
// 10001 of each given loopback address.
#ifndef KRA64_TESTS_TOOLS_NETSIM_PROCESS_H
#define KRA64_TESTS_TOOLS_NETSIM_PROCESS_H

#include "child_process.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class NetsimProcess {
public:
    // Returns once every device listens; throws when that does not happen
    // within five seconds.
    NetsimProcess(const std::string& program, const std::vector<std::string>& addresses,
                  const std::vector<std::string>& options = {});
    // Kills the simulator if it still runs and removes its log.
    ~NetsimProcess();

    // SIGTERM; the exit status.
    int stop();
    std::string output() const { return process->output(); }
    pid_t pid() const { return process->pid(); }

private:
    std::string logPath;
    std::unique_ptr<ChildProcess> process;
};

#endif
