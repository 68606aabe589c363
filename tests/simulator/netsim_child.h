// kra64-netsim run as a child of the test, its output kept in a file.
#ifndef KRA64_TESTS_SIMULATOR_NETSIM_CHILD_H
#define KRA64_TESTS_SIMULATOR_NETSIM_CHILD_H

#include "child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class NetsimChild {
public:
    // Starts the program that the build names; throws if it cannot.
    explicit NetsimChild(const std::vector<std::string>& arguments);
    ~NetsimChild();
    NetsimChild(const NetsimChild&) = delete;
    NetsimChild& operator=(const NetsimChild&) = delete;

    // Waits until `text` has appeared `count` times in the output; false if
    // the time runs out first.
    bool waitFor(const std::string& text, int count, std::chrono::milliseconds timeout) const;
    // "address:port" of every "listening" line so far.
    std::vector<std::string> listening() const;
    // Sends the signal and waits for the end; the exit code, or -1 if it
    // did not exit normally in time.
    int stop(int signal, std::chrono::milliseconds timeout);
    // Waits for the end without a signal.
    int wait(std::chrono::milliseconds timeout);
    std::string output() const { return process->output(); }

private:
    std::string logPath;
    std::unique_ptr<ChildProcess> process;
};

#endif
