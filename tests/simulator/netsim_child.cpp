#include "netsim_child.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

NetsimChild::NetsimChild(const std::vector<std::string>& arguments)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> all{KRA64_NETSIM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        throw std::runtime_error("cannot start " + all[0]);
    }
    pipe = ends[0];
    fcntl(pipe, F_SETFL, fcntl(pipe, F_GETFL) | O_NONBLOCK);
}

NetsimChild::~NetsimChild()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (pipe >= 0) {
        ::close(pipe);
    }
}

bool NetsimChild::pump(std::chrono::milliseconds timeout)
{
    pollfd entry{pipe, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = ::read(pipe, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
}

bool NetsimChild::waitFor(const std::string& wanted, int count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int seen = 0;
        for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
            ++seen;
        }
        if (seen >= count) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(left)) {
            return false;
        }
    }
}

std::vector<std::string> NetsimChild::listening() const
{
    // "12:00:00.000 127.0.0.1:40000 listening (...)"
    std::vector<std::string> addresses;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time;
        std::string address;
        std::string what;
        if (words >> time >> address >> what && what == "listening") {
            addresses.push_back(address);
        }
    }
    return addresses;
}

int NetsimChild::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            pid = -1;
            // The last lines, up to the end of the pipe.
            char buffer[4096];
            for (ssize_t got; (got = ::read(pipe, buffer, sizeof buffer)) > 0;) {
                text.append(buffer, static_cast<size_t>(got));
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pump(std::chrono::milliseconds(10));
    }
    return -1;
}

int NetsimChild::stop(int signal, std::chrono::milliseconds timeout)
{
    kill(pid, signal);
    return wait(timeout);
}
