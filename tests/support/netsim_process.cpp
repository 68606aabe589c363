/*
 * Runs the kra64-netsim executable as a child process with one "--listen address:10001" pair per
 * address, logging to a temporary file. The serving constructors wait until the log holds a
 * "listening" line for each address, and servingFreeAddresses retries with random 127.100-199.x
 * prefixes until all its addresses bind. The destructor ends the child before removing its log.
 */
#include "netsim_process.h"

#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

NetsimProcess::NetsimProcess(const std::vector<std::string>& arguments) : logPath(temporaryPath("netsim.log")) {
    std::vector<std::string> all{KRA64_NETSIM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The built netsim path is the first argument, and the caller's arguments follow it.
    process = std::make_unique<ChildProcess>(all, std::vector<std::string>{}, logPath);
}

namespace {

// Addresses 127.100.0.0 to 127.199.255.255: the fixed ones of scripts and
// tools lie below.
std::string randomLoopbackPrefix() {
    // Seeded once and shared by every call in the process.
    static std::mt19937 random{std::random_device()()};
    std::uniform_int_distribution<int> second(100, 199);
    std::uniform_int_distribution<int> third(0, 255);
    return "127." + std::to_string(second(random)) + "." + std::to_string(third(random)) + ".";
}

}  // namespace

std::unique_ptr<NetsimProcess> NetsimProcess::start(const std::vector<std::string>& addresses,
                                                    const std::vector<std::string>& options) {
    std::vector<std::string> arguments;
    for (const std::string& address : addresses) {
        arguments.push_back("--listen");
        arguments.push_back(address + ":10001");
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    // Does not wait for the child to listen; serving and servingFreeAddresses do that.
    auto netsim = std::make_unique<NetsimProcess>(arguments);
    netsim->served = addresses;
    return netsim;
}

bool NetsimProcess::listensOnEveryAddress() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Counts "listening" anywhere in the whole output, so three addresses need three such
        // lines.
        if (countOf(output(), "listening") >= static_cast<int>(served.size())) return true;
        // A status from a zero wait means the child has already exited, so it will never listen.
        if (process->waitFor(std::chrono::milliseconds(0))) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::unique_ptr<NetsimProcess> NetsimProcess::serving(const std::vector<std::string>& addresses,
                                                      const std::vector<std::string>& options) {
    auto netsim = start(addresses, options);
    if (!netsim->listensOnEveryAddress()) {
        throw std::runtime_error("kra64-netsim did not listen on every address:\n" + netsim->output());
    }
    return netsim;
}

std::unique_ptr<NetsimProcess> NetsimProcess::servingFreeAddresses(int count, const std::vector<std::string>& options) {
    std::string lastOutput;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string prefix = randomLoopbackPrefix();
        std::vector<std::string> addresses;
        for (int i = 1; i <= count; ++i) addresses.push_back(prefix + std::to_string(i));
        auto netsim = start(addresses, options);
        if (netsim->listensOnEveryAddress()) return netsim;
        // The failed child is destroyed at the end of this iteration, before the next prefix is
        // tried.
        lastOutput = netsim->output();
    }
    throw std::runtime_error("kra64-netsim found no free loopback addresses:\n" + lastOutput);
}

std::string unservedLoopbackAddress() {
    // Servers take addresses from .1 up; .255 is never one of them.
    return randomLoopbackPrefix() + "255";
}

NetsimProcess::~NetsimProcess() {
    // Ends the child before its log file is removed.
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
        // Takes the second word of each line whose third word is "listening".
        if (words >> time >> address >> what && what == "listening") addresses.push_back(address);
    }
    return addresses;
}

int NetsimProcess::wait(std::chrono::milliseconds timeout) {
    // ChildProcess gives 128 + the signal for a child that a signal ended.
    const std::optional<int> status = process->waitFor(timeout);
    // Status 0 gives 0, while status 143 (signal 15) or a timeout with no status gives -1.
    return status && *status >= 0 && *status < 128 ? *status : -1;
}

int NetsimProcess::stop(int signal, std::chrono::milliseconds timeout) {
    process->signal(signal);
    return wait(timeout);
}
