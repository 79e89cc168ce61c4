// Raw, non-blocking key input from /dev/tty with the terminal restored on every
// way out. The settings to restore are kept where a signal handler can reach them:
// one terminal at a time is put in raw mode in this process.
#include "platform/terminal_keys.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tonalyx {

namespace {

// What a signal handler or the exit handler needs to put the terminal back.
std::atomic<int> rawDescriptor{-1};
termios rawSaved{};
std::atomic<bool> exitHandlerInstalled{false};

constexpr int restoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof(restoredSignals) / sizeof(restoredSignals[0])];
bool ownsSignal[sizeof(restoredSignals) / sizeof(restoredSignals[0])] = {};

void restoreTerminal() {
    const int fd = rawDescriptor.exchange(-1);
    if (fd >= 0) {
        tcsetattr(fd, TCSANOW, &rawSaved);
    }
}

void restoreAndDie(int signal) {
    restoreTerminal();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void installSignalRestore() {
    for (size_t i = 0; i < sizeof(restoredSignals) / sizeof(restoredSignals[0]); ++i) {
        struct sigaction current {};
        sigaction(restoredSignals[i], nullptr, &current);
        // A program that handles the signal itself ends through its normal path.
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &restoreAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(restoredSignals[i], &action, &previousActions[i]);
        ownsSignal[i] = true;
    }
}

void removeSignalRestore() {
    for (size_t i = 0; i < sizeof(restoredSignals) / sizeof(restoredSignals[0]); ++i) {
        if (ownsSignal[i]) {
            sigaction(restoredSignals[i], &previousActions[i], nullptr);
            ownsSignal[i] = false;
        }
    }
}

} // namespace

TerminalKeys::TerminalKeys(bool enable) {
    if (!enable || rawDescriptor.load() >= 0) {
        return; // another reader has the terminal
    }
    const int fd = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // A job in the background must not touch the terminal: changing its mode would stop
    // the whole process group (SIGTTOU), and its keys belong to the foreground job.
    if (!isatty(fd) || tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Enter reads as the carriage return it is, not translated to a line feed.
    raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    rawSaved = saved;
    if (!exitHandlerInstalled.exchange(true)) {
        std::atexit(&restoreTerminal);
    }
    installSignalRestore();
    rawDescriptor.store(fd);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        rawDescriptor.store(-1);
        removeSignalRestore();
        ::close(fd);
        return;
    }
    descriptor = fd;
}

TerminalKeys::~TerminalKeys() {
    if (descriptor < 0) {
        return;
    }
    restoreTerminal();
    removeSignalRestore();
    ::close(descriptor);
}

bool TerminalKeys::readKey(char& key) {
    if (descriptor < 0) {
        return false;
    }
    return ::read(descriptor, &key, 1) == 1;
}

} // namespace tonalyx
