/*
 * Runs the kra64-cal binary at KRA64_CAL_PATH as a child process and collects its result. The
 * given input is first written to a file in the folder, which becomes the child's standard input,
 * and standard output and error go to two more files there. The child's environment is the
 * parent's, minus any entry whose name an override shares, with the overrides appended. After the
 * child ends, both output files are read back into a ToolRun.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& arguments, const std::string& folder, const std::string& input,
                const std::vector<std::string>& environment) {
    const std::string inPath = folder + "/tool-stdin";
    const std::string outPath = folder + "/tool-stdout";
    const std::string errPath = folder + "/tool-stderr";
    std::ofstream(inPath, std::ios::binary) << input;

    std::vector<std::string> words{KRA64_CAL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into words, so words must stay alive until posix_spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An inherited entry is dropped when any override has the same name; the overrides
        // themselves are appended afterwards.
        for (const std::string& change : environment) replaced = replaced || change.substr(0, change.find('=')) == name;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    // O_TRUNC keeps an earlier run's output from lingering in the file.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error(std::string("cannot start kra64-cal: ") + std::strerror(error));

    int status = 0;
    // waitpid is retried until it succeeds, for example after a signal interrupts it.
    while (waitpid(child, &status, 0) < 0) {
    }
    ToolRun run;
    // A child killed by signal 9 reports 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}
