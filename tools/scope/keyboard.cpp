/*
 * Reads single key presses from standard input with a timeout, turning arrow keys into keyLeft,
 * keyRight, keyUp and keyDown. On Windows it polls _kbhit and reads with _getch. Elsewhere the
 * constructor takes the terminal out of line mode and echo, the destructor restores the saved
 * mode, and next() splits buffered bytes into keys. When input is not a terminal, next() only
 * waits out the timeout.
 */
#include "scope/keyboard.h"

#include <memory>
#include <thread>

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#include <cstdio>
#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace scope {

#if defined(_WIN32)

Keyboard::Keyboard() : active(_isatty(_fileno(stdin)) != 0) {}

Keyboard::~Keyboard() = default;

std::optional<int> Keyboard::next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 2 ms until a key arrives or the deadline passes.
    while (active && !_kbhit()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!active) {
        std::this_thread::sleep_for(timeout);
        return std::nullopt;
    }
    const int key = _getch();
    // A lead byte of 0 or 0xE0 means a second byte names the key. Any other byte is the key
    // itself, and an unknown second byte gives no key.
    if (key != 0 && key != 0xE0) return key;
    switch (_getch()) {
    case 75:
        return keyLeft;
    case 77:
        return keyRight;
    case 72:
        return keyUp;
    case 80:
        return keyDown;
    default:
        return std::nullopt;
    }
}

#else

struct Keyboard::Saved {
    termios mode;
};

Keyboard::Keyboard() {
    if (isatty(STDIN_FILENO) == 0) return;
    auto mode = std::make_unique<Saved>();
    if (tcgetattr(STDIN_FILENO, &mode->mode) != 0) return;
    // Stored before tcsetattr, so the destructor restores the mode even if switching fails.
    saved = std::move(mode);
    termios raw = saved->mode;
    // Keys one by one, unseen; Ctrl-C still interrupts.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With VMIN and VTIME at 0, read returns at once with whatever is waiting; poll does the
    // waiting instead.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

Keyboard::~Keyboard() {
    if (saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved->mode);
}

std::optional<int> Keyboard::next(std::chrono::milliseconds timeout) {
    if (!active) {
        std::this_thread::sleep_for(timeout);
        return std::nullopt;
    }
    if (pending.empty()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        char bytes[64];
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) return std::nullopt;
        // Up to 64 bytes are kept and handed out one key per call, so keys typed together are not
        // lost.
        pending.assign(bytes, static_cast<std::size_t>(count));
    }
    const int first = static_cast<unsigned char>(pending[0]);
    // Only ESC, '[' and a third byte count as a sequence, as in ESC [ D for left. A lone ESC, or
    // one split across reads, is returned as itself.
    if (first != keyEscape || pending.size() < 3 || pending[1] != '[') {
        pending.erase(0, 1);
        return first;
    }
    const char final = pending[2];
    pending.erase(0, 3);
    switch (final) {
    case 'D':
        return keyLeft;
    case 'C':
        return keyRight;
    case 'A':
        return keyUp;
    case 'B':
        return keyDown;
    default:
        return std::nullopt;
    }
}

#endif

}  // namespace scope
