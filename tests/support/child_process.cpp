/*
 * Starts a program as a forked child whose standard input is /dev/null and whose standard output
 * and error go to a freshly truncated file. The child runs in the test's environment merged with
 * the given overrides. The object keeps the child's pid and caches its exit status once reaped.
 * The destructor kills only while no status is cached, and signal signals only then, so neither
 * touches a pid that was already reaped. stop escalates from SIGTERM to SIGKILL through waitFor.
 * output rereads the file on every call, which lets waitForOutput poll it with countOf.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Returns pointers into the strings' own buffers, followed by the null that execve expects at the
// end of argv and envp. texts must stay alive and unresized while the pointers are used.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Entries are keyed by the text before the first '='. An entry with no '=' is keyed by its whole
// text. Later entries replace earlier ones, so overrides win, and std::map returns the result
// sorted by name. Example: environ has PATH=/bin and an override is PATH=/x; the result holds only
// PATH=/x.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> entries;
    auto add = [&](const std::string& entry) {
        const std::size_t equals = entry.find('=');
        entries[entry.substr(0, equals)] = entry;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) add(*entry);
    for (const std::string& entry : overrides) add(entry);
    std::vector<std::string> merged;
    for (const auto& entry : entries) merged.push_back(entry.second);
    return merged;
}

// Mirrors shell numbering: a normal exit gives its code, and a death by SIGKILL (9) gives 137. Any
// other status, such as a stop, gives -1.
int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& outputPath)
    : outputPath(outputPath) {
    // argv and envp are built before fork, so the child needs no allocation between fork and
    // execve.
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    // O_CLOEXEC keeps these descriptors out of other processes the test starts. dup2 in the child
    // makes copies at 0, 1 and 2, and those copies are not close-on-exec. If either open fails,
    // the other one is closed before the throw.
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) {
        if (output >= 0) ::close(output);
        if (input >= 0) ::close(input);
        throw std::runtime_error("cannot open " + outputPath);
    }
    // The parent's pid is read before fork so the child can tell afterwards whether it was
    // reparented.
    const pid_t parent = ::getpid();
    child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: the test has threads.
        // The child dies with the test, also when the test itself is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent had already died before prctl ran, the death signal would never come.
        // getppid then differs, and the child exits with 127 instead of running unattended.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(input);
    // child is set back to -1 so that the destructor, signal and pid() all see that no process
    // exists.
    if (child < 0) {
        const int error = errno;
        child = -1;
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
}

// The kill and reap run only when waitFor never reaped the child. The loop retries on EINTR, so no
// zombie is left behind.
ChildProcess::~ChildProcess() {
    if (child > 0 && !status) {
        ::kill(child, SIGKILL);
        int waitStatus = 0;
        while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::signal(int number) {
    if (child > 0 && !status) ::kill(child, number);
}

// Polls waitpid with WNOHANG every 10 ms until the child is reaped, the deadline passes, or
// waitpid fails with something other than EINTR, which is cached as -1. Once a status is cached,
// later calls return it without calling waitpid. A zero timeout still checks once.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status) {
        int waitStatus = 0;
        const pid_t result = ::waitpid(child, &waitStatus, WNOHANG);
        if (result == child) {
            status = statusOf(waitStatus);
            break;
        }
        if (result < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Returns -1 when the child was not reaped even within 10 seconds after SIGKILL.
int ChildProcess::stop(std::chrono::milliseconds grace) {
    signal(SIGTERM);
    if (!waitFor(grace)) {
        signal(SIGKILL);
        waitFor(std::chrono::seconds(10));
    }
    return status.value_or(-1);
}

// Reads the whole file again on each call; if the file can't be opened, the result is empty.
std::string ChildProcess::output() const {
    std::ifstream in(outputPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks once before looking at the deadline, so a zero timeout still tests the current output.
// After that it polls every 20 ms.
bool ChildProcess::waitForOutput(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (countOf(output(), text) >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Each search resumes after the end of the previous match, so "aaaa" holds "aa" twice. An empty
// text counts 0.
int countOf(const std::string& haystack, const std::string& text) {
    int count = 0;
    for (std::size_t at = haystack.find(text); !text.empty() && at != std::string::npos;
         at = haystack.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// The path is TMPDIR (or /tmp when it is unset or empty), then a fixed prefix, the pid-random
// part, a per-process atomic counter and name. The counter keeps names distinct across threads.
std::string temporaryPath(const std::string& name) {
    static std::atomic<int> counter{0};
    // Process ids come round again soon on a busy machine (pid_max may be
    // 32768), and a test process that was killed leaves its files behind: a
    // later process with the same id would append to a stale call log. The
    // random part makes the names of every process its own.
    static const std::string processPart = [] {
        std::random_device seed;
        return std::to_string(::getpid()) + "-" + std::to_string(seed()) + std::to_string(seed());
    }();
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    return path + "/kra64-test-" + processPart + "-" + std::to_string(counter++) + "-" + name;
}
