// Test helper for window tests in a real X session: a test runs itself a second time
// inside xvfb-run (with a private settings and cache folder and no message bus); that
// second run, the probe, finds its folder in an environment variable.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace probetest {

// The probe's folder when this run is the probe of the named test, else empty.
inline std::filesystem::path probeFolder(const char* variable, const char* test) {
    const QString value = qEnvironmentVariable(variable);
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0 || value.left(colon) != QLatin1String(test))
        return {};
    return std::filesystem::path(value.mid(colon + 1).toStdString());
}

// Runs suite.test of this program again as the probe in an X session of its own; its
// display number is displayBase plus a number of this process and display, so that
// probes run side by side or one after another do not race for it. Gives the probe's
// output and fails the test when the probe failed.
inline std::string runProbe(const char* variable, const char* suite, const char* test, int displayBase,
                            int display, int timeoutMs = 120000) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("tonalyx-probe-" + std::to_string(::getpid()) + "-" + test);
    fs::remove_all(folder);
    fs::create_directories(folder / "config");
    fs::create_directories(folder / "cache");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QString::fromLatin1(test) + QLatin1Char(':') +
                                                          QString::fromStdString(folder.string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString((folder / "config").string()));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((folder / "cache").string()));
    // A session of its own, without a message bus: nothing outside is reached.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + QString::fromStdString((folder / "no-bus").string()));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-n"), QString::number(displayBase + (::getpid() % 10000) * 4 + display),
                 QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                 QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                 QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(suite), QLatin1String(test))});
    EXPECT_TRUE(probe.waitForFinished(timeoutMs));
    const std::string output = probe.readAll().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output;
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
    return output;
}

// The body of a window test: in its probe, runs probe(folder) and gives nothing; else
// the test runs itself as the probe (see runProbe; its display numbered from displayBase
// plus display) and gives the probe's output.
inline std::optional<std::string> probeOrRun(const char* variable, int displayBase, int display,
                                             int timeoutMs,
                                             const std::function<void(const std::filesystem::path&)>& probe) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (const std::filesystem::path folder = probeFolder(variable, test->name()); !folder.empty()) {
        probe(folder);
        return std::nullopt;
    }
    return runProbe(variable, test->test_suite_name(), test->name(), displayBase, display, timeoutMs);
}

// Runs xdotool with the arguments (keys, clicks, mouse moves in the probe's session).
inline void xdotool(const QStringList& args) {
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

// The window as the screen shows it.
inline QImage grab(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Saves the picture under the name in TONALYX_SCREENSHOT_DIR when that is set (the
// guide's screenshots are taken so).
inline void keepScreenshot(const QImage& image, const char* name) {
    const QString folder = qEnvironmentVariable("TONALYX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace probetest
