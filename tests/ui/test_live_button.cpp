// The main dialog's Live button over a scripted capture device: it opens the "Detected
// Chords" window on the default input device, the window shows the chord of what the
// input hears as soon as it is analysed, the button reads Stop while the run lasts and
// stops it, and an input device that cannot be opened ends the run with the error box.
// Last, the same through the real sound server: a chord played into a null sink is shown
// from the sink's monitor.
#include "ui_test_support.h"

#include "audio/wave_writer.h"
#include "engine/detection_result.h"
#include "run/harte_label.h"
#include "run/playback_session.h"
#include "support/child_process.h"
#include "support/scripted_capture.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"
#include "ui/result_pacer.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tonalyx;

namespace {

QPushButton* button(MainDialog& dialog, const char* name) {
    QPushButton* found = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Plays a sound into the scripted input at the pace of a sound card, on its own thread.
class Microphone {
public:
    Microphone(ScriptedCapture& input, const std::vector<int32_t>& stereoSamples)
        : bytes(wavtest::pcmBytes(stereoSamples, 16)), thread([this, &input] {
              const uint32_t period = 441; // 10 ms
              auto next = std::chrono::steady_clock::now();
              for (size_t at = 0; at + period * 4 <= bytes.size() && !quit; at += period * 4) {
                  input.deliver(bytes.data() + at, period, period);
                  next += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~Microphone() {
        quit = true;
        thread.join();
    }

private:
    wavtest::Bytes bytes;
    std::atomic<bool> quit{false};
    std::thread thread;
};

// The main dialog shown, its Live pressed; the window it opened.
QPointer<DetectDisplay> startLive(MainDialog& dialog, uitest::MessageRecorder& boxes) {
    dialog.setMessageBox(boxes.function());
    dialog.show();
    dialog.onLive();
    return dialog.detectionWindow;
}

TEST(LivePacing, EachResultIsDueAsSoonAsItCameWhateverItsTime) {
    // A clock that never moves: a file's results would wait for their play time.
    ResultPacer pacer([] { return std::chrono::milliseconds(7000000); });
    WaveFormat format;
    format.samplesPerSec = 44100;
    pacer.setWaveFormat(format);
    pacer.setReleaseAtOnce(true);
    const auto resultAt = [](uint32_t sample) {
        auto result = std::make_unique<DetectionResult>();
        result->position.type = timeSamples;
        result->position.u.sample = sample;
        return result;
    };
    pacer.append(resultAt(0));
    ASSERT_NE(pacer.due(), nullptr);
    EXPECT_EQ(pacer.due()->position.u.sample, 0u);
    // Results far ahead of the clock, several at once: the newest one is shown, none waits.
    for (uint32_t sample : {40960u, 45056u, 49152u})
        pacer.append(resultAt(sample));
    EXPECT_EQ(pacer.due()->position.u.sample, 49152u);
    EXPECT_EQ(pacer.queued(), 0u);
    EXPECT_EQ(pacer.due()->position.u.sample, 49152u);
}

class LiveButtonTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(uitest::settingsFile()); }
    ScriptedCapture input;
};

TEST_F(LiveButtonTest, ShowsTheChordOfTheInputAndStopsOnTheSecondPress) {
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    dialog.show();
    EXPECT_TRUE(button(dialog, "liveButton")->isEnabled());
    EXPECT_EQ(button(dialog, "liveButton")->text(), "Live");
    QTest::mouseClick(button(dialog, "liveButton"), Qt::LeftButton);
    QPointer<DetectDisplay> window = dialog.detectionWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(button(dialog, "liveButton")->text(), "Stop");
    EXPECT_TRUE(button(dialog, "liveButton")->isEnabled());
    for (const char* name : {"playButton", "openButton", "setButton", "clearButton"}) {
        EXPECT_FALSE(button(dialog, name)->isEnabled()) << name;
    }
    EXPECT_EQ(dialog.findChild<QLabel*>("statusText")->text(), "Listening to the sound input");
    EXPECT_EQ(window->displayPainter().titleText(), "Live input");
    ASSERT_TRUE(QTest::qWaitFor([&] { return input.isRunning(); }, 10000));
    EXPECT_EQ(input.openedIndex, 0);

    const wavtest::Signal chord = wavtest::chord(44100, {48, 60, 64, 67}, 4.0, 0.2);
    {
        Microphone microphone(input, wavtest::toStereo(chord, chord, 16));
        const auto shown = [&] {
            const DetectionResult* current = window->resultPacer().current();
            return current && current->sequenceNumber == window->lastPaintedSequenceNumber() &&
                   harteLabel(current->detectedChord()) == "C:maj";
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, 4000));
        // Nothing waits in the pacer: each result is painted as it comes.
        EXPECT_EQ(window->resultPacer().queued(), 0u);
    }
    QTest::mouseClick(button(dialog, "liveButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    EXPECT_EQ(button(dialog, "liveButton")->text(), "Live");
    EXPECT_TRUE(button(dialog, "openButton")->isEnabled());
    EXPECT_FALSE(input.isRunning());
    EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(LiveButtonTest, TheInputIsNamedAsItSoundsWhateverSpeedAndPitchAFileWasPlayedAt) {
    // A song was last played slowed down and two semitones up, with the speed bar.
    {
        QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"));
        settings.setValue("SpeedPercent", 75);
        settings.setValue("PitchSemitones", 2);
        settings.setValue("ShowSpeedBar", true);
    }
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    QPointer<DetectDisplay> window = startLive(dialog, boxes);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return input.isRunning(); }, 10000));
    // The input is not played through the stretcher: nothing moves its names, no bar.
    EXPECT_EQ(window->pitchSemitones(), 0);
    EXPECT_EQ(window->speedPercent(), 100);
    EXPECT_EQ(window->transposition().shift(), 0);
    EXPECT_FALSE(window->speedBarShown());
    EXPECT_TRUE(window->speedBarRect().isEmpty());
    // Its keys change nothing either.
    QTest::keyClick(window, Qt::Key_BraceRight);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    EXPECT_EQ(window->pitchSemitones(), 0);
    EXPECT_EQ(window->speedPercent(), 100);
    EXPECT_FALSE(window->speedBarShown());
    dialog.onLive();
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    // The next song plays as the last one did.
    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"));
    EXPECT_EQ(settings.value("SpeedPercent").toInt(), 75);
    EXPECT_EQ(settings.value("PitchSemitones").toInt(), 2);
    EXPECT_TRUE(settings.value("ShowSpeedBar").toBool());
    EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(LiveButtonTest, AnInputThatCannotOpenEndsTheRunWithTheErrorBox) {
    input.openResult = mmAllocated;
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    dialog.show();
    dialog.onLive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.detectionWindow == nullptr; }, 10000));
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].title, "Tonalyx Error");
    EXPECT_EQ(boxes.messages[0].text.toStdString(),
              "\nDetector error: unable to open input device 0 (scripted input): device already allocated\n");
    EXPECT_EQ(button(dialog, "liveButton")->text(), "Live");
}

TEST(LiveWindowOnTheSoundServer, ShowsTheChordPlayedIntoASinkFromItsMonitor) {
    if (std::system("pactl info >/dev/null 2>&1") != 0)
        std::system("bash " TONALYX_SOURCE_DIR "/scripts/sound-server.sh");
    ASSERT_EQ(std::system("pactl info >/dev/null 2>&1"), 0) << "no PulseAudio server";
    const std::string sink = "tonalyx_live_window_" + std::to_string(::getpid());
    const std::string module =
        soundtest::runCommand("pactl load-module module-null-sink norewinds=1 sink_name=" + sink);
    ASSERT_FALSE(module.empty());
    // The default input device captures the server's default source, which this names.
    ::setenv("PULSE_SOURCE", (sink + ".monitor").c_str(), 1);
    const std::filesystem::path folder = uitest::makeTempFolder("live-window");
    const wavtest::Signal chord = wavtest::chord(44100, {48, 60, 64, 67}, 5.0, 0.2);
    ASSERT_TRUE(wavtest::writeWav(folder / "chord.wav", wavtest::toStereo(chord, chord, 16), 2, 44100, 16));
    {
        MainDialog dialog;
        uitest::MessageRecorder boxes;
        QPointer<DetectDisplay> window = startLive(dialog, boxes);
        ASSERT_NE(window, nullptr);
        // The capture runs once silence from the monitor is being painted.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window && window->lastPaintedSequenceNumber() >= 0; }, 15000))
            << (boxes.messages.empty() ? std::string() : boxes.messages[0].text.toStdString());
        soundtest::Child play({"/usr/bin/paplay", "-d", sink, (folder / "chord.wav").string()}, {},
                              folder / "play.out", folder / "play.err");
        ASSERT_TRUE(play.started());
        const auto shown = [&] {
            const DetectionResult* current = window ? window->resultPacer().current() : nullptr;
            return current && current->sequenceNumber == window->lastPaintedSequenceNumber() &&
                   harteLabel(current->detectedChord()) == "C:maj";
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, 8000));
        EXPECT_EQ(play.wait(30), 0);
        QTest::mouseClick(button(dialog, "liveButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.detectionWindow, nullptr);
        EXPECT_TRUE(boxes.messages.empty());
    }
    ::unsetenv("PULSE_SOURCE");
    soundtest::runCommand("pactl unload-module " + module);
    std::filesystem::remove_all(folder);
}

} // namespace
