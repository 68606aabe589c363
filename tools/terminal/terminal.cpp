/*
 * Queries and drives the terminal on each platform: POSIX uses isatty, TIOCGWINSZ and SIGWINCH,
 * and Windows uses the console API. Entering the alternate screen records the stream's descriptor
 * in an atomic. leaveAlternateScreen and restoreTerminalNow send the leaving sequence only while
 * that record is set, and they clear it as they take it, so only one of them sends it even if they
 * race.
 */
#include "terminal/terminal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace terminal {

namespace {

const char enterAlternate[] = "\x1b[?1049h\x1b[?25l";
// Leaving shows the cursor before switching back, the reverse of the order of entering.
const char leaveAlternate[] = "\x1b[?25h\x1b[?1049l";

// The descriptor whose alternate screen is shown, or -1.
std::atomic<int> alternateScreenOf{-1};
// Bumped from the SIGWINCH handler, which is why it is atomic.
std::atomic<unsigned> resizes{0};

}  // namespace

#if defined(_WIN32)

bool isTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool enableTerminalEscapes(std::FILE* stream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
    // ENABLE_VIRTUAL_TERMINAL_PROCESSING, missing from older SDK headers.
    const DWORD virtualTerminal = 0x0004;
    return SetConsoleMode(console, mode | virtualTerminal) != 0;
}

std::optional<TerminalSize> terminalSize(std::FILE* stream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return std::nullopt;
    TerminalSize size;
    // srWindow is the visible window, inclusive at both ends: Left 0 and Right 79 give 80 columns.
    size.columns = info.srWindow.Right - info.srWindow.Left + 1;
    size.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (size.columns <= 0 || size.rows <= 0) return std::nullopt;
    return size;
}

unsigned terminalResizes() {
    return 0;
}

void restoreTerminalNow() {
    // exchange reads and clears the record in one step, so a second call, or a racing
    // leaveAlternateScreen, writes nothing.
    const int descriptor = alternateScreenOf.exchange(-1);
    if (descriptor < 0) return;
    DWORD written = 0;
    // Writes straight to the descriptor and past the stdio buffer, as the async-signal-safe
    // promise needs; the -1 leaves out the array's terminating null.
    WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), leaveAlternate, sizeof leaveAlternate - 1, &written,
              nullptr);
}

#else

namespace {

void onResize(int) {
    resizes.fetch_add(1);
}

}  // namespace

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

bool enableTerminalEscapes(std::FILE*) {
    return true;
}

std::optional<TerminalSize> terminalSize(std::FILE* stream) {
    winsize window{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
        return std::nullopt;
    }
    TerminalSize size;
    size.columns = window.ws_col;
    size.rows = window.ws_row;
    return size;
}

unsigned terminalResizes() {
    // Installed once, on the first call, through a static initialiser; resizes before that call
    // are not counted. With SA_RESTART, system calls interrupted by the signal are restarted
    // instead of failing with EINTR.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onResize;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)installed;
    return resizes.load();
}

void restoreTerminalNow() {
    const int descriptor = alternateScreenOf.exchange(-1);
    if (descriptor < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, leaveAlternate, sizeof leaveAlternate - 1);
}

#endif

bool colourWanted() {
    const char* noColor = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset, and an unset TERM still allows colour.
    if (noColor != nullptr && noColor[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

void enterAlternateScreen(std::FILE* stream) {
    std::fputs(enterAlternate, stream);
    std::fflush(stream);
#if defined(_WIN32)
    // Recorded only after the sequence is flushed, so a restore cannot come before the screen is
    // entered.
    alternateScreenOf.store(_fileno(stream));
#else
    alternateScreenOf.store(fileno(stream));
#endif
}

void leaveAlternateScreen(std::FILE* stream) {
    // Sends nothing unless the alternate screen was entered and no restore has left it already.
    if (alternateScreenOf.exchange(-1) < 0) return;
    std::fputs(leaveAlternate, stream);
    std::fflush(stream);
}

}  // namespace terminal
