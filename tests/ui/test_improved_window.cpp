// The "Detected Chords" window in the improved detection mode, in a real X session (Xvfb)
// with the real sound server (a null sink of the test's own): a 25-second chord
// progression is played from the main dialog with "Improved detection" ticked, and the
// play time the picture shows is held against the frame the device says is heard, after
// 20 seconds of sound and just before the window closes itself at the song's end. The
// improved mode gives several results per block; a window that paced them as one per
// block fell behind the sound by three quarters of the time played. The test runs itself
// a second time inside xvfb-run; that second run is the probe.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "dialog_play.h"
#include "run/playback_session.h"
#include "support/counting_sound.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"
#include "ui/tonalyx_app.h"
#include "x_session_probe.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* probeVariable = "TONALYX_IMPROVED_WINDOW_PROBE";
constexpr int32_t rate = 44100;
constexpr double songSeconds = 25.0;
// How far the painted time may be from the heard one.
constexpr double toleranceSeconds = 0.3;

int appArgc = 1;
char appName[] = "tonalyx";
char* appArgv[] = {appName, nullptr};

// C Am F G, 2.5 s each, over 25 s: piano-like chords over their bass note.
fs::path progressionFile(const fs::path& folder) {
    const std::vector<std::vector<double>> chords = {
        {36, 60, 64, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}, {43, 59, 62, 67}};
    constexpr double chordSeconds = 2.5;
    wavtest::Signal song;
    for (int i = 0; i < static_cast<int>(songSeconds / chordSeconds); ++i)
        wavtest::append(song,
                        wavtest::chord(rate, chords[static_cast<size_t>(i) % chords.size()], chordSeconds));
    const fs::path path = folder / "progression.wav";
    EXPECT_TRUE(wavtest::writeWav(path, wavtest::toStereo(song, song, 16), 2, rate, 16));
    return path;
}

double seconds(int64_t frames) {
    return static_cast<double>(frames) / rate;
}

// One look at the window: what the picture shows and what the device says is heard.
struct Reading {
    int64_t painted = -1;
    int64_t sounding = -1;
};

void improvedPlayProbe(const fs::path& folder) {
    TonalyxApp app(appArgc, appArgv);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    soundtest::NullSink sink("tonalyx_improved_" + std::to_string(::getpid()));
    ASSERT_TRUE(sink.loaded()) << "no PulseAudio server";
    ::setenv("PULSE_SINK", sink.name.c_str(), 1);
    const fs::path wav = progressionFile(folder);

    MainDialog dialog;
    QPointer<DetectDisplay> window = dialogplay::play(dialog, wav, true);
    ASSERT_TRUE(window);

    Reading atTwenty;
    Reading worst; // the furthest apart while the sound goes from 20 s to 21 s
    Reading last;
    Clock::time_point soundStarted{};
    Clock::time_point closed{};
    const auto deadline = Clock::now() + std::chrono::seconds(static_cast<int>(songSeconds) + 20);
    while (Clock::now() < deadline) {
        QTest::qWait(5);
        if (!window || !window->playbackSession()) {
            closed = Clock::now();
            break;
        }
        const Reading now{window->paintedPosition(), window->playbackSession()->soundingFrame()};
        if (now.sounding > 0 && soundStarted == Clock::time_point{})
            soundStarted = Clock::now() - std::chrono::milliseconds(now.sounding * 1000 / rate);
        if (atTwenty.sounding < 0 && now.sounding >= 20 * rate)
            atTwenty = now;
        // A whole second of readings, so that a picture that is off only between the steps
        // of some clock is seen too.
        if (now.sounding >= 20 * rate && now.sounding < 21 * rate &&
            (worst.sounding < 0 ||
             std::llabs(now.painted - now.sounding) > std::llabs(worst.painted - worst.sounding)))
            worst = now;
        last = now;
    }
    ASSERT_NE(closed, Clock::time_point{}) << "the window did not close at the song's end";
    ASSERT_NE(soundStarted, Clock::time_point{}) << "nothing was heard";
    const double played = std::chrono::duration<double>(closed - soundStarted).count();

    std::printf("AT 20 S: painted %.3f s, sounding %.3f s; furthest apart up to 21 s: painted %.3f s, "
                "sounding %.3f s\n",
                seconds(atTwenty.painted), seconds(atTwenty.sounding), seconds(worst.painted),
                seconds(worst.sounding));
    std::printf("AT THE END: painted %.3f s, sounding %.3f s, closed %.3f s after the sound started\n",
                seconds(last.painted), seconds(last.sounding), played);
    ASSERT_GE(atTwenty.sounding, 20 * rate);
    EXPECT_NEAR(seconds(atTwenty.painted), seconds(atTwenty.sounding), toleranceSeconds);
    EXPECT_NEAR(seconds(worst.painted), seconds(worst.sounding), toleranceSeconds);
    EXPECT_NEAR(seconds(last.painted), seconds(last.sounding), toleranceSeconds);
    // It closed by itself once the whole song had sounded, not before.
    EXPECT_GE(played, songSeconds - toleranceSeconds);
    EXPECT_LT(played, songSeconds + 3.0);
}

} // namespace

TEST(ImprovedWindow, ThePaintedTimeKeepsToTheSoundAfterTwentySecondsAndAtTheEnd) {
    const std::optional<std::string> probed =
        probetest::probeOrRun(probeVariable, 503, 0, 120000, improvedPlayProbe);
    if (!probed)
        return;
    const std::string& output = *probed;
    // The figures, also when it passed.
    for (const char* line : {"AT 20 S: ", "AT THE END: "}) {
        const size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << output;
        std::printf("%s\n", output.substr(at, output.find('\n', at) - at).c_str());
    }
}
