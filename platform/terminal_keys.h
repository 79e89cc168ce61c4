// Key presses from the controlling terminal, read without waiting and without echo.
// While an object lives the terminal is in raw input mode; it is restored when the
// object goes, at exit, and on the terminating signals that have no handler of their
// own. Without a controlling terminal, or in a background job, nothing is ever read and
// nothing fails.
#pragma once

#include <termios.h>

namespace tonalyx {

class TerminalKeys {
public:
    // With enable false the object stays inactive and leaves the terminal alone.
    explicit TerminalKeys(bool enable = true);
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // True when a terminal is attached and in raw mode.
    bool active() const { return descriptor >= 0; }
    // Takes one waiting key; false when none is waiting.
    bool readKey(char& key);

private:
    int descriptor = -1;
    termios saved{};
};

} // namespace tonalyx
