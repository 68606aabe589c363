// Single key presses from the terminal, without echo and without waiting
// for a line; the terminal's mode is restored when the object goes.
#ifndef KRA64_SCOPE_KEYBOARD_H
#define KRA64_SCOPE_KEYBOARD_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace scope {

// Keys beyond the characters.
enum SpecialKey { keyEscape = 27, keyLeft = 0x101, keyRight, keyUp, keyDown };

class Keyboard {
public:
    // Reads keys only when standard input is a terminal.
    Keyboard();
    ~Keyboard();

    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool available() const { return active; }
    // The next key, or nothing when none comes within the timeout.
    std::optional<int> next(std::chrono::milliseconds timeout);

private:
    bool active = false;
#if !defined(_WIN32)
    struct Saved;
    std::unique_ptr<Saved> saved;
    // Bytes read but not yet taken: keys typed (or pasted) together.
    std::string pending;
#endif
};

}  // namespace scope

#endif
