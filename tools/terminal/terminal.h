// The terminal the output goes to: whether it is one, its size, whether it
// shows colours, and its alternate screen.
#ifndef KRA64_TERMINAL_TERMINAL_H
#define KRA64_TERMINAL_TERMINAL_H

#include <cstdio>
#include <optional>

namespace terminal {

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

bool isTerminal(std::FILE* stream);

// Windows consoles follow escape sequences only when asked to; false when
// the console refuses.
bool enableTerminalEscapes(std::FILE* stream);

// Nothing when the stream is not a terminal or does not tell.
std::optional<TerminalSize> terminalSize(std::FILE* stream);

// Colour escapes are welcome: NO_COLOR is unset or empty and TERM is not
// "dumb".
bool colourWanted();

// Counts the terminal's resizes (SIGWINCH) from the first call on; on
// Windows, where no signal comes, always 0.
unsigned terminalResizes();

// The alternate screen with a hidden cursor: what is drawn there goes when
// it is left, and the normal screen shows again as it was.
void enterAlternateScreen(std::FILE* stream);
void leaveAlternateScreen(std::FILE* stream);

// Leaves the alternate screen if it was entered, for a process that ends at
// once. Async-signal-safe.
void restoreTerminalNow();

}  // namespace terminal

#endif
