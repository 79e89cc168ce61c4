// The sound's speed and pitch in the "Detected Chords" window, in a real X session (Xvfb
// with openbox), the real sound server (a null sink of the test's own) and keys typed with
// xdotool. The test runs itself a second time inside xvfb-run; that run is the probe.
// Checked: [ and ] change the speed, { and } the pitch, the bar shows both and appears
// with the first key, the names shown move with the pitch, the timeline's line stays on
// the heard frame of the song, a click on the bar leaves the keys with the window, and a
// new window starts with what was remembered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chord_song.h"
#include "dialog_play.h"
#include "probe_session.h"
#include "run/playback_session.h"
#include "run/song_scan.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"
#include "ui/speed_bar.h"
#include "x_session_probe.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* probeVariable = "TONALYX_SPEED_PROBE";
constexpr int32_t rate = 44100;

using probetest::xdotool;

void key(const char* name) {
    xdotool({QStringLiteral("key"), QLatin1String(name)});
    QTest::qWait(150);
}

QVariant stored(const char* name) {
    return QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx")).value(QLatin1String(name));
}

// The up arrow of a spin box, in global coordinates.
QPoint upArrow(QSpinBox& box) {
    QStyleOptionSpinBox option;
    option.initFrom(&box);
    option.subControls = QStyle::SC_SpinBoxUp;
    const QRect up = box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &box);
    return box.mapToGlobal(up.center());
}

void speedProbe(const fs::path& folder) {
    probetest::Session x("tonalyx_speed_" + std::to_string(::getpid()));
    ASSERT_TRUE(x.ready());

    // C G Am F, 2 s each, twice.
    const fs::path wav = chordsong::songFile(folder, rate, 2);
    MainDialog dialog;
    QPointer<DetectDisplay> window = dialogplay::playSong(dialog, wav);
    ASSERT_TRUE(window);
    window->resize(900, 520);
    QTest::qWait(300);
    // At first the song's own speed and pitch, without the bar.
    EXPECT_EQ(window->speedPercent(), 100);
    EXPECT_EQ(window->pitchSemitones(), 0);
    EXPECT_FALSE(window->speedBarShown());
    const int pictureHeight = window->pictureRect().height();

    // [ twice: 90 %; the bar appears below the strip, the picture keeps its size.
    key("bracketleft");
    key("bracketleft");
    EXPECT_EQ(window->speedPercent(), 90);
    EXPECT_EQ(window->playbackSession()->speedPercent(), 90);
    EXPECT_TRUE(window->speedBarShown());
    EXPECT_TRUE(window->speedBar()->isVisible());
    EXPECT_EQ(window->speedBar()->speed(), 90);
    EXPECT_EQ(window->pictureRect().height(), pictureHeight);
    EXPECT_EQ(window->speedBarRect().top(), window->stripRect().bottom() + 1);
    EXPECT_EQ(stored("SpeedPercent").toInt(), 90);
    EXPECT_TRUE(stored("ShowSpeedBar").toBool());

    // } twice: two semitones up; the names move with the sound.
    key("braceright");
    key("braceright");
    EXPECT_EQ(window->pitchSemitones(), 2);
    EXPECT_EQ(window->playbackSession()->pitchSemitones(), 2);
    EXPECT_EQ(window->transposition().shift(), 2);
    EXPECT_EQ(window->speedBar()->pitch(), 2);
    EXPECT_EQ(stored("PitchSemitones").toInt(), 2);
    const QString chart = window->chordChart();
    EXPECT_TRUE(chart.contains(QStringLiteral("Sound +2"))) << chart.toStdString();
    // C moved up to D, in a chart by bars ("| D  .") or by phrases.
    EXPECT_TRUE(chart.contains(QRegularExpression(QStringLiteral("(  |\\| )D ")))) << chart.toStdString();
    EXPECT_FALSE(chart.contains(QRegularExpression(QStringLiteral("(  |\\| )C ")))) << chart.toStdString();

    // The line stays on the heard frame, which is a frame of the song.
    QTest::qWait(600);
    int64_t worstOff = 0;
    int64_t previous = -1;
    bool backwards = false;
    const auto started = Clock::now();
    while (Clock::now() - started < std::chrono::milliseconds(1500)) {
        QTest::qWait(10);
        const int64_t heard = window->playbackSession()->soundingFrame();
        worstOff = std::max<int64_t>(worstOff, std::llabs(window->drawnPosition() - heard));
        backwards = backwards || heard < previous - 1;
        previous = heard;
        EXPECT_LT(heard, window->songChords()->chords.frames);
    }
    EXPECT_LT(worstOff, rate / 4);
    EXPECT_FALSE(backwards);

    const QString shots = qEnvironmentVariable("TONALYX_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->screen()
            ->grabWindow(window->winId())
            .toImage()
            .save(shots + QStringLiteral("/speed-bar.png"));

    // A click on the bar's up arrow: 95 %, and the keys are still the window's.
    xdotool({QStringLiteral("mousemove"), QString::number(upArrow(*window->speedBar()->speedBox()).x()),
             QString::number(upArrow(*window->speedBar()->speedBox()).y()), QStringLiteral("click"),
             QStringLiteral("1")});
    QTest::qWait(300);
    EXPECT_EQ(window->speedPercent(), 95);
    key("Return");
    EXPECT_TRUE(window->playbackSession()->isPaused());
    key("Return");
    EXPECT_FALSE(window->playbackSession()->isPaused());
    key("braceleft");
    EXPECT_EQ(window->pitchSemitones(), 1);

    // Esc closes; the next window starts as this one was left.
    key("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 12000));
    window = dialogplay::playSong(dialog, wav);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->speedPercent(), 95);
    EXPECT_EQ(window->pitchSemitones(), 1);
    EXPECT_EQ(window->playbackSession()->speedPercent(), 95);
    EXPECT_TRUE(window->speedBarShown());
    window->onCancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 12000));
}

} // namespace

TEST(SpeedWindow, KeysAndTheBarSetTheSoundsSpeedAndPitchAndTheNamesFollowThePitch) {
    if (const auto output = probetest::probeOrRun(probeVariable, 600, 0, 180000, speedProbe))
        std::printf("%s", output->c_str());
}
