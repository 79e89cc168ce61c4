// The titles a window manager shows: the application object of the real program on a
// real X server (Xvfb), its main dialog, About dialog and "Detected Chords" window read
// back with xprop. The test runs itself a second time inside xvfb-run for that; the
// second run is the probe.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "run/run_options.h"
#include "support/wav_writer.h"
#include "ui/about_dialog.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"
#include "ui/tonalyx_app.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

// The variable has two jobs: its presence tells the process that it is the probe, and its value is
// the folder the probe works in.
constexpr const char* probeVariable = "TONALYX_TITLE_PROBE";

// The window's name as the X server holds it, from xprop's `NAME = "text"` line.
QString windowName(QWidget& window, const char* property) {
    QProcess xprop;
    // Under xcb, winId() is the X window id that xprop expects. With -notype the type is left out
    // of the line, which the parsing below relies on.
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("-notype"), QString::fromLatin1(property)});
    // This is also the way out when xprop could not be started. The angle brackets keep the text
    // from equaling a title, and the failed comparison then shows the reason.
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("<xprop did not answer>");
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype quote = line.indexOf(QLatin1Char('"'));
    if (quote < 0 || !line.endsWith(QLatin1Char('"')))
        return QStringLiteral("<") + line + QStringLiteral(">");
    // For WM_NAME = "About Tonalyx" the quote is at 10 and the size is 25, so the 25 - 10 - 2 = 13
    // characters from 11 on are taken.
    return line.mid(quote + 1, line.size() - quote - 2);
}

// The wait matters because the properties are read from outside, through the X server. A failed
// ASSERT leaves only this function, and the probe goes on with the next window.
void expectTitle(QWidget& window, const QString& expected) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << expected.toStdString();
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        const QString name = windowName(window, property);
        // The outer run searches the probe's output for these lines, so their form must match the
        // texts there.
        std::printf("TITLE %s %s\n", property, name.toUtf8().constData());
        EXPECT_EQ(name.toStdString(), expected.toStdString()) << property;
    }
}

void runProbe() {
    const fs::path folder = fs::path(qEnvironmentVariable(probeVariable).toStdString());
    // Qt's application object keeps referring to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "tonalyx";
    static char* argv[] = {name, nullptr};
    TonalyxApp app(argc, argv);
    // Other platform plugins have no X windows for xprop to look up.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    MainDialog dialog;
    // A real message box would wait for a click that nobody can give here.
    dialog.setMessageBox([](QWidget*, const QString&, const QString&, QMessageBox::Icon) {});
    dialog.show();
    expectTitle(dialog, QStringLiteral("Tonalyx: Detect Musical Chords"));

    AboutDialog about(&dialog);
    about.show();
    expectTitle(about, QStringLiteral("About Tonalyx"));
    about.hide();

    // A run whose trace goes to a pipe nobody reads yet stays open as long as needed.
    const fs::path pipe = folder / "trace.fifo";
    // Opening a pipe for writing blocks until someone opens it for reading, which is what holds
    // the run.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path wav = folder / "title.wav";
    ASSERT_TRUE(wavtest::writeWav(wav, std::vector<int32_t>(8820, 0), 2, 44100, 16));
    RunOptions* parsed = nullptr;
    ASSERT_EQ(parseRunOptions({"-x", wav.string(), "-o", pipe.string(), "-rb"}, parsed), 0);
    dialog.lastPlayedPath = wav.string();
    // The unique_ptr takes over the options that the parser returned as a raw pointer.
    auto* window = new DetectDisplay(std::unique_ptr<RunOptions>(parsed), &dialog, {},
                                     [](QWidget*, const QString&, const QString&) {});
    dialog.detectionWindow = window;
    window->show();
    expectTitle(*window, QStringLiteral("Detected Chords"));

    // The reader starts only after the title was checked, since its open lets the run go on. It
    // discards the data until read() returns 0, when the last writer has closed the pipe.
    std::atomic<bool> drained{false};
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        char buffer[4096];
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
        drained = true;
    });
    // The pipe is already being emptied at this point, so a run still writing its trace cannot
    // block the close.
    window->reject();
    reader.join();
    EXPECT_TRUE(drained.load());
    // No event loop follows, so deletions posted with deleteLater() are carried out here, while
    // the dialog and the application still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(WindowTitles, AreExactlyTheTextsOfTheForms) {
    if (qEnvironmentVariableIsSet(probeVariable)) {
        runProbe();
        return;
    }
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("tonalyx-titles-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "config");
    fs::create_directories(folder / "cache");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QString::fromStdString(folder.string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The probe's dialog reads and saves its settings here and not in the user's own
    // configuration.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString((folder / "config").string()));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((folder / "cache").string()));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // With -a a free display number is picked. The program started is this same executable, found
    // through /proc/self/exe, and the filter limits it to this test, which then takes the probe
    // branch.
    probe.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                 QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                 QStringLiteral("--gtest_filter=WindowTitles.AreExactlyTheTextsOfTheForms")});
    // The limit also ends the wait if the probe hangs, for example on the pipe.
    ASSERT_TRUE(probe.waitForFinished(120000));
    const std::string output = probe.readAll().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output;
    // Exit code 0 alone could also come from a run in which the filter matched no test. These
    // lines prove that all three windows were reached.
    for (const char* line : {"TITLE _NET_WM_NAME Tonalyx: Detect Musical Chords\n",
                             "TITLE _NET_WM_NAME About Tonalyx\n", "TITLE _NET_WM_NAME Detected Chords\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    fs::remove_all(folder);
}
