// A tmux server of the test's own with one pane of a chosen size running a
// shell command; the pane stays after the command ends and shows its exit
// status.
#ifndef KRA64_TESTS_SUPPORT_TERMINAL_SESSION_H
#define KRA64_TESTS_SUPPORT_TERMINAL_SESSION_H

#include <functional>
#include <string>

// text in single quotes for sh, its own single quotes escaped.
std::string shellQuoted(const std::string& text);

class TerminalSession {
public:
    TerminalSession(int columns, int rows, const std::string& command);
    ~TerminalSession();

    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The visible pane, wrapped lines joined; with the scrollback and with
    // the escapes of colours and attributes on request.
    std::string capture(bool history = false, bool escapes = false) const;

    // Polls the pane gently (each look starts a tmux client), 30 s at most.
    bool waitFor(const std::function<bool(const std::string&)>& condition, bool history = false) const;
    bool waitForText(const std::string& text, bool history = false) const;

    // tmux send-keys arguments, such as "q" or "C-c".
    void keys(const std::string& keys) const;
    void resize(int columns, int rows) const;

private:
    std::string tmux(const std::string& arguments) const;
    void run(const std::string& arguments) const;
    std::string output(const std::string& arguments) const;

    std::string socket;
};

#endif
