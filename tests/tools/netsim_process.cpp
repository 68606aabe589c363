/*
 * Runs the simulator as a child process with one --listen option per loopback address, all on port
 * 10001, and returns only once it has reported listening for every address.
 */
#include "netsim_process.h"

#include <cstdio>
#include <stdexcept>

NetsimProcess::NetsimProcess(const std::string& program, const std::vector<std::string>& addresses,
                             const std::vector<std::string>& options)
    : logPath(temporaryPath("netsim.log")) {
    std::vector<std::string> arguments{program};
    for (const std::string& address : addresses) {
        arguments.push_back("--listen");
        arguments.push_back(address + ":10001");
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    process = std::make_unique<ChildProcess>(arguments, std::vector<std::string>{}, logPath);
    // Waits for one "listening" line per address. On timeout the output is copied first, because
    // reset ends the child and the log file is deleted right after.
    if (!process->waitForOutput("listening", static_cast<int>(addresses.size()), std::chrono::seconds(20))) {
        const std::string log = process->output();
        process.reset();
        std::remove(logPath.c_str());
        throw std::runtime_error("kra64-netsim did not listen on every address:\n" + log);
    }
}

NetsimProcess::~NetsimProcess() {
    process.reset();
    std::remove(logPath.c_str());
}

int NetsimProcess::stop() {
    return process->stop();
}
