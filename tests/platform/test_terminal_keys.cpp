// Terminal keys: raw, non-blocking, no echo while the reader lives, and the terminal
// restored afterwards, also when the process dies of a signal it does not handle.
// Each case runs in a child whose controlling terminal is a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/terminal_keys.h"

using namespace tonalyx;

namespace {

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
    termios settings() const {
        termios t{};
        ::tcgetattr(master, &t);
        return t;
    }
};

// Runs body in a child on the terminal; gives the raw wait status. The child reports
// through its exit code: 0 when every check in it held.
int onTerminal(const Pty& pty, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(pty.slave.c_str(), O_RDWR);
        if (tty < 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool waitForKey(TerminalKeys& keys, char& key) {
    for (int i = 0; i < 200; ++i) {
        if (keys.readKey(key))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(TerminalKeys, ReadsKeysRawWithoutEchoAndRestoresTheTerminal) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    // Types once the child's reader has put the terminal in raw mode.
    std::thread typist([&pty] {
        for (int i = 0; i < 300 && (pty.settings().c_lflag & ICANON); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::write(pty.master, "q", 1) != 1)
            ADD_FAILURE() << "typing failed";
    });
    const int status = onTerminal(pty, [] {
        TerminalKeys keys;
        if (!keys.active())
            return 1;
        termios now{};
        const int fd = ::open("/dev/tty", O_RDONLY);
        ::tcgetattr(fd, &now);
        if ((now.c_lflag & (ICANON | ECHO)) != 0)
            return 2;
        char key = 0;
        if (!waitForKey(keys, key) || key != 'q')
            return 3;
        if (keys.readKey(key))
            return 4; // nothing else waits, and the read does not block
        return 0;
    });
    typist.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const termios after = pty.settings();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    // Nothing was echoed back to the terminal.
    char echoed = 0;
    ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
    EXPECT_NE(::read(pty.master, &echoed, 1), 1) << echoed;
}

TEST(TerminalKeys, AnUnhandledTerminatingSignalRestoresTheTerminalFirst) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        Pty pty;
        ASSERT_FALSE(pty.slave.empty());
        const int status = onTerminal(pty, [signal] {
            ::signal(signal, SIG_DFL);
            TerminalKeys keys;
            if (!keys.active())
                return 1;
            ::raise(signal);
            return 2;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << signal;
        EXPECT_EQ(WTERMSIG(status), signal);
        const termios after = pty.settings();
        EXPECT_TRUE(after.c_lflag & ICANON) << signal;
        EXPECT_TRUE(after.c_lflag & ECHO) << signal;
    }
}

TEST(TerminalKeys, ExitWithoutDestructionRestoresTheTerminal) {
    Pty pty;
    const int status = onTerminal(pty, [] {
        auto* keys = new TerminalKeys; // never destroyed
        if (!keys->active())
            return 1;
        std::exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.settings().c_lflag & ICANON);
}

TEST(TerminalKeys, WithoutAControllingTerminalNothingIsReadAndNothingFails) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid(); // a new session has no controlling terminal
        TerminalKeys keys;
        char key = 0;
        ::_exit(!keys.active() && !keys.readKey(key) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    TerminalKeys disabled(false);
    EXPECT_FALSE(disabled.active());
}

} // namespace

TEST(TerminalKeys, EnterReadsAsACarriageReturn) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    std::thread typist([&pty] {
        for (int i = 0; i < 300 && (pty.settings().c_lflag & ICANON); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::write(pty.master, "\r", 1) != 1)
            ADD_FAILURE() << "typing failed";
    });
    const int status = onTerminal(pty, [] {
        TerminalKeys keys;
        char key = 0;
        if (!keys.active() || !waitForKey(keys, key))
            return 1;
        return key == '\r' ? 0 : 2;
    });
    typist.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.settings().c_iflag & ICRNL) << "restored afterwards";
}

TEST(TerminalKeys, ABackgroundJobLeavesTheTerminalAlone) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    const int status = onTerminal(pty, [] {
        // The session leader's own group holds the terminal; a child in a group of its
        // own is a background job, which would be stopped if it changed the terminal.
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_DFL);
            TerminalKeys keys;
            char key = 0;
            ::_exit(!keys.active() && !keys.readKey(key) ? 0 : 1);
        }
        int jobStatus = 0;
        if (::waitpid(job, &jobStatus, WUNTRACED) != job)
            return 3;
        if (WIFSTOPPED(jobStatus)) {
            ::kill(job, SIGKILL);
            ::waitpid(job, &jobStatus, 0);
            return 4;
        }
        return WIFEXITED(jobStatus) ? WEXITSTATUS(jobStatus) : 5;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.settings().c_lflag & ICANON);
}
