// The application in a real X session (Xvfb, without a window manager or a message
// bus): the titles the X server holds for its windows, read back with xprop, and where
// the keyboard goes when the "Detected Chords" window opens. Each test runs itself a
// second time inside xvfb-run; that second run is the probe, with the real
// application object.
#include <gtest/gtest.h>

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "audio/wave_writer.h"
#include "run/playback_session.h"
#include "run/run_options.h"
#include "ui/about_dialog.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"
#include "ui/tonalyx_app.h"
#include "x_session_probe.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

constexpr const char* probeVariable = "TONALYX_SESSION_PROBE";

// The application object of the program, as its main creates it.
TonalyxApp& application() {
    static int argc = 1;
    static char name[] = "tonalyx";
    static char* argv[] = {name, nullptr};
    static TonalyxApp app(argc, argv);
    return app;
}

// A "Detected Chords" window whose run stays open until release() lets it go on: its
// trace goes to a pipe nobody reads yet.
class BlockedWindow {
public:
    BlockedWindow(MainDialog& dialog, const fs::path& folder) : pipe(folder / "trace.fifo") {
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const fs::path wav = folder / "blocked.wav";
        EXPECT_TRUE(wavtest::writeWav(wav, std::vector<int32_t>(8820, 0), 2, 44100, 16));
        RunOptions* parsed = nullptr;
        EXPECT_EQ(parseRunOptions({"-x", wav.string(), "-o", pipe.string(), "-rb"}, parsed), 0);
        dialog.lastPlayedPath = wav.string();
        window = new DetectDisplay(std::unique_ptr<RunOptions>(parsed), &dialog, {},
                                   [](QWidget*, const QString&, const QString&) {});
        dialog.detectionWindow = window;
    }
    ~BlockedWindow() {
        std::thread reader([this] {
            const int fd = ::open(pipe.c_str(), O_RDONLY);
            char buffer[4096];
            while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        });
        if (window)
            window->reject();
        reader.join();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DetectDisplay* operator->() const { return window.data(); }
    DetectDisplay* get() const { return window.data(); }

private:
    fs::path pipe;
    QPointer<DetectDisplay> window;
};

// The window's name as the X server holds it, from xprop's `NAME = "text"` line.
QString windowName(QWidget& window, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("-notype"), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("<xprop did not answer>");
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype quote = line.indexOf(QLatin1Char('"'));
    if (quote < 0 || !line.endsWith(QLatin1Char('"')))
        return QStringLiteral("<") + line + QStringLiteral(">");
    return line.mid(quote + 1, line.size() - quote - 2);
}

void expectTitle(QWidget& window, const QString& expected) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << expected.toStdString();
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        const QString name = windowName(window, property);
        std::printf("TITLE %s %s\n", property, name.toUtf8().constData());
        EXPECT_EQ(name.toStdString(), expected.toStdString()) << property;
    }
}

void titlesProbe(const fs::path& folder) {
    TonalyxApp& app = application();
    (void)app;
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    MainDialog dialog;
    dialog.setMessageBox([](QWidget*, const QString&, const QString&, QMessageBox::Icon) {});
    dialog.show();
    expectTitle(dialog, QStringLiteral("Tonalyx: Detect Musical Chords"));

    AboutDialog about(&dialog);
    about.show();
    expectTitle(about, QStringLiteral("About Tonalyx"));
    about.hide();

    BlockedWindow window(dialog, folder);
    window->show();
    expectTitle(*window.get(), QStringLiteral("Detected Chords"));
}

void focusProbe(const fs::path& folder) {
    application();
    MainDialog dialog;
    dialog.setMessageBox([](QWidget*, const QString&, const QString&, QMessageBox::Icon) {});
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    BlockedWindow window(dialog, folder);
    window->show();
    // The X server's keyboard focus, as Qt follows it, is on the new window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 3000));
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    std::printf("FOCUS %s\n",
                QApplication::activeWindow() == window.get() ? "detection window" : "elsewhere");

    // Enter goes where the keyboard is: it pauses the run and leaves the program open.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QWidget* keyboard =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(keyboard, nullptr);
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0) << "Enter closed the program";
    ASSERT_NE(window.get(), nullptr);
    ASSERT_NE(window->playbackSession(), nullptr);
    EXPECT_TRUE(window->playbackSession()->isPaused());
}

} // namespace

TEST(DesktopSession, WindowTitlesAreExactlyTheTextsOfTheForms) {
    const std::optional<std::string> probed =
        probetest::probeOrRun(probeVariable, 200, 0, 120000, titlesProbe);
    if (!probed)
        return;
    const std::string& output = *probed;
    for (const char* line : {"TITLE _NET_WM_NAME Tonalyx: Detect Musical Chords\n",
                             "TITLE _NET_WM_NAME About Tonalyx\n", "TITLE _NET_WM_NAME Detected Chords\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

TEST(DesktopSession, TheDetectionWindowTakesTheKeyboardWhenItOpens) {
    const std::optional<std::string> probed =
        probetest::probeOrRun(probeVariable, 200, 1, 120000, focusProbe);
    if (!probed)
        return;
    const std::string& output = *probed;
    EXPECT_NE(output.find("FOCUS detection window\n"), std::string::npos) << output;
}
