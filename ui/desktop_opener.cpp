// Starting xdg-open and waiting for its exit status without blocking the windows.
#include "ui/desktop_opener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a program with one argument, leaves the wait for its end to a detached thread, and turns
// the exit status into success or a readable reason. open() runs a local event loop that polls a
// shared Ending every 20 ms until the thread has marked it ended or the settle time is over. Since
// the thread and open() each hold the Ending, either may finish first.
extern char** environ;

namespace tonalyx {

namespace {

// Written by the thread that reaps the opener, read by the user-interface thread.
struct Ending {
    // Set after status, so a reader that sees true here also sees the final status.
    std::atomic<bool> ended{false};
    std::atomic<int> status{0};
};

// The signal test comes first because an exit status exists only after a normal exit. Status 0
// does not get here: open() has returned by then.
QString exitReason(const QString& name, int status) {
    if (WIFSIGNALED(status))
        return QCoreApplication::translate("DesktopOpener", "%1 was ended by signal %2")
            .arg(name)
            .arg(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 2:
        return QCoreApplication::translate("DesktopOpener", "%1 did not find the file").arg(name);
    case 3:
        return QCoreApplication::translate("DesktopOpener", "%1 found no program that opens it").arg(name);
    case 4:
        return QCoreApplication::translate("DesktopOpener", "the program %1 chose to open it failed")
            .arg(name);
    default:
        return QCoreApplication::translate("DesktopOpener", "%1 ended with status %2")
            .arg(name)
            .arg(WEXITSTATUS(status));
    }
}

} // namespace

DesktopOpener::DesktopOpener(QString programName, int settle)
    : program(std::move(programName)), settleMs(settle) {}

bool DesktopOpener::open(const QUrl& url, QString& reason) const {
    const QString name = QFileInfo(program).fileName();
    // A name with a slash is used as it stands; one without is looked up on PATH, which gives an
    // empty string when nothing is found.
    const QString found =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !QFileInfo(found).isExecutable()) {
        reason =
            QCoreApplication::translate("DesktopOpener", "%1 was not found: install the xdg-utils package")
                .arg(name);
        return false;
    }
    // A local file goes as its path: an absolute path is never taken for an option.
    const std::string target =
        (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)).toStdString();
    const std::string executable = found.toStdString();
    // posix_spawn wants writable char pointers, so the arguments point into these two strings,
    // which must outlive the call.
    std::string first = executable;
    std::string second = target;
    char* arguments[] = {first.data(), second.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // The error number is the return value, not errno, which is why strerror gets failed.
    const int failed = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        reason = QCoreApplication::translate("DesktopOpener", "%1 could not be started: %2")
                     .arg(name, QString::fromLocal8Bit(std::strerror(failed)));
        return false;
    }

    // The reaper outlives this call when the opener runs on: it is never waited for
    // again, and reaps the opener whenever that ends.
    auto ending = std::make_shared<Ending>();
    // Pid and pointer are captured by value because open() may have returned before waitpid does.
    std::thread([pid, ending] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ending->status = status;
        ending->ended = true;
    }).detach();

    QEventLoop loop;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ending->ended || waited.elapsed() >= settleMs)
            loop.quit();
    });
    poll.start(20);
    // With user input held back, a click or key cannot start a second open() while this one waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!ending->ended)
        return true;
    const int status = ending->status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    reason = exitReason(name, status);
    return false;
}

} // namespace tonalyx
