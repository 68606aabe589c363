/*
 * Runs the network simulator as a child process with its output written to a temporary log file,
 * and reads that output back. waitFor blocks until text appears a given number of times, and
 * listening picks the address out of each "listening" line. stop sends a signal and then waits for
 * the exit code. The destructor releases the child process before it deletes the log file.
 */
#include "netsim_child.h"

#include <cstdio>
#include <sstream>

NetsimChild::NetsimChild(const std::vector<std::string>& arguments) : logPath(temporaryPath("netsim.log"))
{
    // The program path set by the build leads the list, followed by the caller's arguments.
    std::vector<std::string> all{KRA64_NETSIM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    process = std::make_unique<ChildProcess>(all, std::vector<std::string>{}, logPath);
}

NetsimChild::~NetsimChild()
{
    process.reset();
    std::remove(logPath.c_str());
}

bool NetsimChild::waitFor(const std::string& text, int count, std::chrono::milliseconds timeout) const
{
    return process->waitForOutput(text, count, timeout);
}

std::vector<std::string> NetsimChild::listening() const
{
    // "12:00:00.000 127.0.0.1:40000 listening (...)"
    std::vector<std::string> addresses;
    std::istringstream lines(output());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time;
        std::string address;
        std::string what;
        // A line counts only if its third word is exactly "listening". Its second word is then
        // taken as the address.
        if (words >> time >> address >> what && what == "listening") {
            addresses.push_back(address);
        }
    }
    return addresses;
}

int NetsimChild::wait(std::chrono::milliseconds timeout)
{
    // ChildProcess gives 128 + the signal for a child that a signal ended.
    const std::optional<int> status = process->waitFor(timeout);
    // A timeout, a negative status or a signal end (128 and above) all become -1, so only 0 to 127
    // come back as exit codes.
    return status && *status >= 0 && *status < 128 ? *status : -1;
}

int NetsimChild::stop(int signal, std::chrono::milliseconds timeout)
{
    process->signal(signal);
    return wait(timeout);
}
