#include "netsim_process.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

NetsimProcess::NetsimProcess(const std::vector<std::string>& arguments) : logPath(temporaryPath("netsim.log")) {
    std::vector<std::string> all{KRA64_NETSIM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    process = std::make_unique<ChildProcess>(all, std::vector<std::string>{}, logPath);
}

std::unique_ptr<NetsimProcess> NetsimProcess::serving(const std::vector<std::string>& addresses,
                                                      const std::vector<std::string>& options) {
    std::vector<std::string> arguments;
    for (const std::string& address : addresses) {
        arguments.push_back("--listen");
        arguments.push_back(address + ":10001");
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto netsim = std::make_unique<NetsimProcess>(arguments);
    if (!netsim->waitFor("listening", static_cast<int>(addresses.size()), std::chrono::seconds(20))) {
        throw std::runtime_error("kra64-netsim did not listen on every address:\n" + netsim->output());
    }
    return netsim;
}

NetsimProcess::~NetsimProcess() {
    process.reset();
    std::remove(logPath.c_str());
}

bool NetsimProcess::waitFor(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    return process->waitForOutput(text, count, timeout);
}

std::vector<std::string> NetsimProcess::listening() const {
    // "12:00:00.000 127.0.0.1:40000 listening (...)"
    std::vector<std::string> addresses;
    std::istringstream lines(output());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time;
        std::string address;
        std::string what;
        if (words >> time >> address >> what && what == "listening") addresses.push_back(address);
    }
    return addresses;
}

int NetsimProcess::wait(std::chrono::milliseconds timeout) {
    // ChildProcess gives 128 + the signal for a child that a signal ended.
    const std::optional<int> status = process->waitFor(timeout);
    return status && *status >= 0 && *status < 128 ? *status : -1;
}

int NetsimProcess::stop(int signal, std::chrono::milliseconds timeout) {
    process->signal(signal);
    return wait(timeout);
}
