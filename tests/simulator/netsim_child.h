// kra64-netsim run as a child of the test, its output read through a pipe.
#ifndef KRA64_TESTS_SIMULATOR_NETSIM_CHILD_H
#define KRA64_TESTS_SIMULATOR_NETSIM_CHILD_H

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class NetsimChild {
public:
    // Starts the program that the build names; throws if it cannot.
    explicit NetsimChild(const std::vector<std::string>& arguments);
    ~NetsimChild();
    NetsimChild(const NetsimChild&) = delete;
    NetsimChild& operator=(const NetsimChild&) = delete;

    // Reads output until `text` has appeared `count` times; false if the
    // time runs out or the program ends first.
    bool waitFor(const std::string& text, int count, std::chrono::milliseconds timeout);
    // "address:port" of every "listening" line so far.
    std::vector<std::string> listening() const;
    // Sends the signal and waits for the end; the exit code, or -1 if it
    // did not exit normally in time.
    int stop(int signal, std::chrono::milliseconds timeout);
    // Waits for the end without a signal.
    int wait(std::chrono::milliseconds timeout);
    const std::string& output() const { return text; }

private:
    // Takes what the pipe holds, waiting at most `timeout`; false at its end.
    bool pump(std::chrono::milliseconds timeout);

    pid_t pid = -1;
    int pipe = -1;
    std::string text;
};

#endif
