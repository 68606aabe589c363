// kra64-netsim run as a child of the test, its output kept in a file that
// goes with the object.
#ifndef KRA64_TESTS_SUPPORT_NETSIM_PROCESS_H
#define KRA64_TESTS_SUPPORT_NETSIM_PROCESS_H

#include "child_process.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

class NetsimProcess {
public:
    // Starts the program that the build names with these arguments; throws
    // if it cannot.
    explicit NetsimProcess(const std::vector<std::string>& arguments);
    // One simulated device on port 10001 of each given loopback address.
    // Returns once every device listens; throws when that does not happen
    // within 20 seconds.
    static std::unique_ptr<NetsimProcess> serving(const std::vector<std::string>& addresses,
                                                  const std::vector<std::string>& options = {});
    // The same on `count` consecutive loopback addresses that nobody else
    // serves: chosen at random and chosen again when one is taken, so that
    // test runs side by side on one machine never meet. addresses() names
    // them.
    static std::unique_ptr<NetsimProcess> servingFreeAddresses(int count, const std::vector<std::string>& options = {});
    // Kills the simulator if it still runs and removes its log.
    ~NetsimProcess();

    NetsimProcess(const NetsimProcess&) = delete;
    NetsimProcess& operator=(const NetsimProcess&) = delete;

    // Waits until `text` has appeared `count` times in the output; false if
    // the time runs out first.
    bool waitFor(const std::string& text, int count, std::chrono::milliseconds timeout) const;
    // "address:port" of every "listening" line so far.
    std::vector<std::string> listening() const;
    // Sends the signal and waits for the end; the exit code, or -1 if it
    // did not exit normally in time.
    int stop(int signal = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the end without a signal.
    int wait(std::chrono::milliseconds timeout);
    std::string output() const { return process->output(); }
    pid_t pid() const { return process->pid(); }
    // The addresses given to serving or chosen by servingFreeAddresses.
    const std::vector<std::string>& addresses() const { return served; }

private:
    static std::unique_ptr<NetsimProcess> start(const std::vector<std::string>& addresses,
                                                const std::vector<std::string>& options);
    // True once every address listens; false after 20 seconds or as soon as
    // the simulator has ended (an address was taken).
    bool listensOnEveryAddress();

    std::string logPath;
    std::unique_ptr<ChildProcess> process;
    std::vector<std::string> served;
};

// A loopback address of the range servingFreeAddresses chooses from, picked
// at random: no simulator serves it unless one was started there.
std::string unservedLoopbackAddress();

#endif
