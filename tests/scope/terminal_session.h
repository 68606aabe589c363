// A tmux server of the test's own with one pane of a chosen size running a
// shell command; the pane stays after the command ends and shows its exit
// status.
#ifndef KRA64_TESTS_SCOPE_TERMINAL_SESSION_H
#define KRA64_TESTS_SCOPE_TERMINAL_SESSION_H

#include "child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// Wraps the text in single quotes, where the shell expands nothing. Each embedded quote closes the
// quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
inline std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

class TerminalSession {
public:
    // The private socket keeps this server apart from any other tmux server, and -f /dev/null
    // skips the user's configuration. The script is quoted twice: once for sh -c and once because
    // std::system passes the whole tmux command through a shell. After the command, the script
    // prints its status and sleeps so the pane stays to be captured.
    TerminalSession(int columns, int rows, const std::string& command) : socket(temporaryPath("tmux")) {
        const std::string script = command + "; echo \"[ended with status $?]\"; exec sleep 600";
        run("-f /dev/null new-session -d -s scope -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
            shellQuoted("sh -c " + shellQuoted(script)));
    }
    ~TerminalSession() {
        // Kills only the server on this session's socket, then deletes the socket file.
        run("kill-server");
        std::remove(socket.c_str());
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The visible pane; with the scrollback and the colour escapes on request.
    std::string capture(bool history = false, bool escapes = false) const {
        // -p prints to standard output and -J joins wrapped lines; "-S -" starts at the beginning
        // of the history, and -e keeps the escapes.
        return output("capture-pane -p -J -t scope" + std::string(history ? " -S -" : "") +
                      std::string(escapes ? " -e" : ""));
    }

    // Polls the pane gently (each look starts a tmux client), 30 s at most.
    bool waitFor(const std::function<bool(const std::string&)>& condition, bool history = false) const {
        // Checks the screen first, so a condition that already holds returns without sleeping;
        // after the deadline it returns false rather than throwing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition(capture(history))) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool waitForText(const std::string& text, bool history = false) const {
        return waitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, history);
    }

    // The keys go unquoted, so the caller can pass several tmux key names separated by spaces.
    void keys(const std::string& keys) const { run("send-keys -t scope " + keys); }
    void resize(int columns, int rows) const {
        run("resize-window -t scope -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

private:
    std::string tmux(const std::string& arguments) const { return "tmux -S " + shellQuoted(socket) + " " + arguments; }
    void run(const std::string& arguments) const {
        // Output and status are discarded; a failing tmux command goes unnoticed here.
        const int status = std::system((tmux(arguments) + " >/dev/null 2>&1").c_str());
        (void)status;
    }
    std::string output(const std::string& arguments) const {
        std::string text;
        // Reads the whole output in 4096-byte chunks until EOF; if popen fails, the result is
        // empty.
        if (std::FILE* pipe = ::popen(tmux(arguments).c_str(), "r")) {
            char buffer[4096];
            for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                text.append(buffer, count);
            ::pclose(pipe);
        }
        return text;
    }

    std::string socket;
};

#endif
