// A child process that takes the named lock and holds it until it is killed, for
// tests of what a dead holder leaves behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/sync_holders.h"

using namespace tonalyx;

class LockHolderProcess {
public:
    // Returns once the child holds the lock; ok() says whether it got it.
    explicit LockHolderProcess(const std::string& name) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            NamedMutex held;
            if (held.create(name) && held.wait(0)) {
                char c = 'x';
                (void)!write(ready[1], &c, 1);
                pause();
            }
            _exit(1);
        }
        char c = 0;
        holding = pid > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolderProcess() {
        kill();
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    bool ok() const { return holding; }
    void kill() {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }

private:
    pid_t pid = -1;
    bool holding = false;
};
