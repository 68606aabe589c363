// A program run as a child of the test: its output goes to a file, and the
// child is killed and reaped when the object goes, whatever the test did.
#ifndef KRA64_TESTS_SUPPORT_CHILD_PROCESS_H
#define KRA64_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // arguments[0] is the program's path. environment holds NAME=VALUE
    // entries added to (or replacing those of) the test's own environment.
    // Standard output and error go to outputPath (created anew).
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& outputPath);
    // SIGKILL if still running, then reaps.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return child; }
    void signal(int number);

    // The exit status (128 + signal number for a killed child), or nothing
    // when the child still runs after the timeout.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within grace.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // What the child has written so far.
    std::string output() const;
    // Waits until the output holds text at least `count` times.
    bool waitForOutput(const std::string& text, int count, std::chrono::milliseconds timeout) const;

private:
    std::string outputPath;
    pid_t child = -1;
    std::optional<int> status;
};

// Counts the non-overlapping occurrences of text in haystack.
int countOf(const std::string& haystack, const std::string& text);

// A file name under the test's temporary folder, unique in this process.
std::string temporaryPath(const std::string& name);

#endif
