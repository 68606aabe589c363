#include "terminal_session.h"

#include "child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

TerminalSession::TerminalSession(int columns, int rows, const std::string& command) : socket(temporaryPath("tmux")) {
    // The shell outlives a Ctrl-C that its command handles.
    const std::string script = "trap : INT; " + command + "; echo \"[ended with status $?]\"; exec sleep 600";
    run("-f /dev/null new-session -d -s pane -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
        shellQuoted("sh -c " + shellQuoted(script)));
}

TerminalSession::~TerminalSession() {
    run("kill-server");
    std::remove(socket.c_str());
}

std::string TerminalSession::capture(bool history, bool escapes) const {
    return output("capture-pane -p -J -t pane" + std::string(history ? " -S -" : "") +
                  std::string(escapes ? " -e" : ""));
}

bool TerminalSession::waitFor(const std::function<bool(const std::string&)>& condition, bool history) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition(capture(history))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool TerminalSession::waitForText(const std::string& text, bool history) const {
    return waitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, history);
}

void TerminalSession::keys(const std::string& keys) const {
    run("send-keys -t pane " + keys);
}

void TerminalSession::resize(int columns, int rows) const {
    run("resize-window -t pane -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TerminalSession::tmux(const std::string& arguments) const {
    return "tmux -S " + shellQuoted(socket) + " " + arguments;
}

void TerminalSession::run(const std::string& arguments) const {
    const int status = std::system((tmux(arguments) + " >/dev/null 2>&1").c_str());
    (void)status;
}

std::string TerminalSession::output(const std::string& arguments) const {
    std::string text;
    if (std::FILE* pipe = ::popen(tmux(arguments).c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, count);
        ::pclose(pipe);
    }
    return text;
}
