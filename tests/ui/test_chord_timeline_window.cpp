// The chord timeline of the "Detected Chords" window in a real X session: Xvfb with a
// window manager (openbox), the real sound server (a null sink of the test's own,
// recorded from its monitor with parec) and real input from xdotool. Each test runs
// itself a second time inside xvfb-run; that second run is the probe.
// Checked: the strip's picture under the unchanged picture, its frame rate and its
// step with the sound, a click that seeks, the arrow keys, + and - on the
// names, the .lab saved and read back, the chart on the clipboard, a dragged loop that
// repeats the same samples until Esc, and files dropped on the dialog and the window.
// For practice: the first start's hint, the window beside the dialog's controls, the
// wait at the end and Enter's replay, the dialog's "Save chords..." writing a ChordPro
// file chordii renders, and a live run's strip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "chord_song.h"
#include "dialog_play.h"
#include "probe_session.h"
#include "run/chord_timeline.h"
#include "run/playback_session.h"
#include "run/song_scan.h"
#include "support/counting_sound.h"
#include "ui/detect_display.h"
#include "ui/dialog_settings.h"
#include "ui/main_dialog.h"
#include "ui/song_chords_file.h"
#include "ui/timeline_strip.h"
#include "x_session_probe.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* probeVariable = "TONALYX_TIMELINE_PROBE";
constexpr int32_t rate = 44100;

using probetest::grab;
using probetest::keepScreenshot;
using probetest::xdotool;

// The probe's X session, and a recording of its sink's monitor.
class Session : public probetest::Session {
public:
    explicit Session(const fs::path& probe)
        : probetest::Session("tonalyx_timeline_" + std::to_string(::getpid())), folder(probe) {}
    ~Session() { stopRecording(); }
    void startRecording() {
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QString::fromStdString(sink.monitor()),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                        QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                        QStringLiteral("--latency-msec=20"),
                        QString::fromStdString((folder / "recorded.raw").string())});
        EXPECT_TRUE(recorder.waitForStarted(5000));
        QTest::qWait(400);
    }
    // File frames of the recorded frames (-1 for silence) of a counting file.
    std::vector<int64_t> stopRecording() {
        if (recorder.state() == QProcess::NotRunning)
            return {};
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
        recorder.waitForFinished(5000);
        QFile file(QString::fromStdString((folder / "recorded.raw").string()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return soundtest::countedFrames(file.readAll().toStdString());
    }

    std::string monitor() const { return sink.monitor(); }

    fs::path folder;

private:
    QProcess recorder;
};

fs::path songFile(const fs::path& folder, int rounds = 4, double seconds = 2.0) {
    return chordsong::songFile(folder, rate, rounds, seconds);
}

fs::path countingFile(const fs::path& folder, double seconds) {
    const fs::path path = folder / "counting.wav";
    EXPECT_TRUE(soundtest::writeCountingWav(path, rate, seconds));
    return path;
}

QStringList at(QWidget& widget, QPoint point) {
    const QPoint global = widget.mapToGlobal(point);
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

void timelineProbe(const fs::path& folder) {
    Session x(folder);
    const fs::path wav = songFile(folder);
    MainDialog dialog;
    QPointer<DetectDisplay> window = dialogplay::playSong(dialog, wav);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->timelineShown());
    window->resize(900, 500);
    const std::shared_ptr<const SongScanResult> song = window->songChords();
    ASSERT_EQ(song->errorText, "");
    ASSERT_GE(song->chords.segments.size(), 8u);

    // Smooth, in step with the sound: frames drawn over two seconds, and the line
    // against what the device says is heard.
    QTest::qWait(800);
    const int64_t paintsBefore = window->stripPaintCount();
    const auto started = Clock::now();
    int64_t worstOff = 0;
    int64_t previous = -1;
    int64_t largestStep = 0;
    while (Clock::now() - started < std::chrono::seconds(2)) {
        QTest::qWait(5);
        const int64_t drawn = window->drawnPosition();
        const int64_t heard = window->playbackSession()->soundingFrame();
        worstOff = std::max<int64_t>(worstOff, std::llabs(drawn - heard));
        if (previous >= 0)
            largestStep = std::max(largestStep, drawn - previous);
        previous = drawn;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double fps = static_cast<double>(window->stripPaintCount() - paintsBefore) / seconds;
    std::printf("FPS %.1f, line off by at most %.3f s, largest step %.3f s\n", fps,
                static_cast<double>(worstOff) / rate, static_cast<double>(largestStep) / rate);
    // The figures are the benchmarks' to hold to their goals; here the line moves many
    // times a second, with the sound and without jumps.
    EXPECT_GE(fps, 15.0);
    EXPECT_LT(worstOff, rate / 4);
    EXPECT_LT(largestStep, rate / 4);

    // The picture above is the painter's own, untouched; the strip below has the
    // position line and chord blocks.
    const QImage shot = grab(*window);
    const QRect picture = window->pictureRect();
    const QImage painted = window->displayPainter().picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), picture.size());
    EXPECT_EQ(shot.copy(QRect(0, 0, picture.width(), picture.height() - 1)),
              painted.copy(QRect(0, 0, picture.width(), picture.height() - 1)));
    const QRect detail = TimelineStrip::detailRow(window->stripRect());
    const int lineX =
        detail.left() + static_cast<int>(detail.width() * TimelineStrip::secondsBefore /
                                         (TimelineStrip::secondsBefore + TimelineStrip::secondsAfter));
    int red = 0;
    QSet<QRgb> colours;
    for (int x = 0; x < shot.width(); ++x) {
        const QRgb pixel = shot.pixel(x, detail.center().y());
        colours.insert(pixel);
        if (std::abs(x - lineX) <= 2 && qRed(pixel) > 200 && qGreen(pixel) < 100)
            ++red;
    }
    EXPECT_GT(red, 0) << "no position line at x " << lineX;
    EXPECT_GE(colours.size(), 4) << "no chord blocks";

    // A click on the overview row three quarters in: heard there within 0.2 s.
    const QRect overview = TimelineStrip::overviewRow(window->stripRect());
    const QPoint click(overview.left() + overview.width() * 3 / 4, overview.center().y());
    const int64_t target = song->chords.frames * 3 / 4;
    xdotool(at(*window, click) << QStringLiteral("click") << QStringLiteral("1"));
    const auto clicked = Clock::now();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->playbackSession()->soundingFrame() >= target - rate / 10; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const DetectionResult* shown = window->resultPacer().current();
            return shown && shown->position.u.sample >= target - rate / 10 &&
                   window->lastPaintedSequenceNumber() == shown->sequenceNumber;
        },
        3000))
        << "the picture still shows the place before the seek";
    std::printf("SEEK after %.3f s\n", std::chrono::duration<double>(Clock::now() - clicked).count());

    // The arrow keys go to the chord changes after and before.
    xdotool({QStringLiteral("key"), QStringLiteral("Right")});
    QTest::qWait(300);
    const int64_t afterRight = window->playbackSession()->soundingFrame();
    const int64_t nextChange = nextChordChange(song->chords, target);
    EXPECT_GE(afterRight, nextChange - rate / 10);
    EXPECT_LT(afterRight, nextChange + rate / 2);

    // + moves the names up a semitone (remembered), - back.
    xdotool({QStringLiteral("key"), QStringLiteral("plus")});
    QTest::qWait(200);
    EXPECT_EQ(window->transposition().semitones, 1);
    const QString chart = window->chordChart();
    EXPECT_TRUE(chart.contains(QStringLiteral(" C#")) || chart.contains(QStringLiteral(" Db")))
        << chart.toStdString();
    EXPECT_TRUE(chart.contains(QStringLiteral("Transpose +1"))) << chart.toStdString();
    EXPECT_EQ(QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx")).value("Transpose").toInt(), 1);
    keepScreenshot(grab(*window), "timeline-transposed.png");
    window->onCopyChords();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), chart);
    xdotool({QStringLiteral("key"), QStringLiteral("minus")});
    QTest::qWait(200);
    EXPECT_EQ(window->transposition().semitones, 0);

    // The .lab saved and read back: the scan's stretches, C:maj first.
    const QString lab = QString::fromStdString((folder / "song.lab").string());
    QString reason;
    ASSERT_TRUE(window->saveChords(lab, ChordsFileType::Labels, reason)) << reason.toStdString();
    std::ifstream in(lab.toStdString());
    std::vector<std::string> labels;
    double lastEnd = 0.0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double start = -1, end = -1;
        std::string label;
        ASSERT_TRUE(fields >> start >> end >> label) << line;
        EXPECT_NEAR(start, lastEnd, 1e-6);
        lastEnd = end;
        labels.push_back(label);
    }
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "C:maj");
    EXPECT_NEAR(lastEnd, 32.0, 0.01);

    // T hides the strip (remembered) and shows it again.
    xdotool({QStringLiteral("key"), QStringLiteral("t")});
    QTest::qWait(200);
    EXPECT_FALSE(window->timelineShown());
    EXPECT_FALSE(
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx")).value("ShowChordTimeline").toBool());
    xdotool({QStringLiteral("key"), QStringLiteral("t")});
    QTest::qWait(200);
    EXPECT_TRUE(window->timelineShown());

    // For the user's guide: a loop over two chords, the names for a capo on fret 2.
    window->setTransposition(0, 2);
    window->setLoop(8 * rate, 12 * rate);
    QTest::qWait(2500);
    keepScreenshot(grab(*window), "timeline-loop.png");
    window->setTransposition(0, 0);
    window->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void loopProbe(const fs::path& folder) {
    Session x(folder);
    const fs::path wav = countingFile(folder, 40.0);
    MainDialog dialog;
    QPointer<DetectDisplay> window = dialogplay::playSong(dialog, wav);
    ASSERT_TRUE(window);
    window->resize(900, 500);
    QTest::qWait(500);
    // A drag across the overview row from 25 % to 30 % of the song: a 2 s loop.
    const QRect overview = TimelineStrip::overviewRow(window->stripRect());
    const int y = overview.center().y();
    const int from = overview.left() + overview.width() / 4;
    const int to = overview.left() + overview.width() * 3 / 10;
    x.startRecording();
    xdotool(at(*window, QPoint(from, y)) << QStringLiteral("mousedown") << QStringLiteral("1"));
    for (int step = 1; step <= 5; ++step) {
        xdotool(at(*window, QPoint(from + (to - from) * step / 5, y)));
        QTest::qWait(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->hasLoop(); }, 2000));
    const int64_t start = window->loopStartFrame();
    const int64_t end = window->loopEndFrame();
    EXPECT_NEAR(static_cast<double>(start) / rate, 10.0, 0.1);
    EXPECT_NEAR(static_cast<double>(end - start) / rate, 2.0, 0.2);
    QTest::qWait(5000);
    // Esc clears the loop, and playing goes on; a second Esc stops.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QTest::qWait(300);
    EXPECT_FALSE(window->hasLoop());
    ASSERT_TRUE(window);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->playbackSession()->soundingFrame() > end + rate / 2; }, 5000));
    const std::vector<int64_t> heard = x.stopRecording();
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 12000)) << "the second Esc did not stop";

    // In the recording: the loop's frames over and over, each wrap from its last frame
    // to its first, no gap, then on past its end.
    size_t first = 0;
    while (first < heard.size() && heard[first] != start)
        ++first;
    ASSERT_LT(first, heard.size()) << "the loop's start was never heard";
    int wraps = 0;
    size_t i = first + 1;
    for (; i < heard.size() && heard[i] >= 0; ++i) {
        if (heard[i] == start && heard[i - 1] == end - 1) {
            ++wraps;
            continue;
        }
        ASSERT_EQ(heard[i], heard[i - 1] + 1) << "recorded frame " << i;
    }
    std::printf("LOOP %d repeats\n", wraps);
    EXPECT_GE(wraps, 2);
    EXPECT_GT(heard[i - 1], end);
}

// A drag source of the probe's own: xdotool presses on it and drops on the target.
class FileSource : public QWidget {
public:
    explicit FileSource(const QString& file) : path(file) { resize(120, 80); }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QString path;
};

// Drags from the source to the point of the target with xdotool, while Qt's event loop
// runs the drag.
void dragAndDrop(FileSource& source, QWidget& target, QPoint point) {
    const QPoint from = source.mapToGlobal(QPoint(60, 40));
    const QPoint to = target.mapToGlobal(point);
    QProcess mouse;
    mouse.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"),    QString::number(from.x()),   QString::number(from.y()),
                 QStringLiteral("mousedown"),    QStringLiteral("1"),         QStringLiteral("sleep"),
                 QStringLiteral("0.3"),          QStringLiteral("mousemove"), QString::number(from.x() + 20),
                 QString::number(from.y() + 20), QStringLiteral("sleep"),     QStringLiteral("0.3"),
                 QStringLiteral("mousemove"),    QString::number(to.x()),     QString::number(to.y()),
                 QStringLiteral("sleep"),        QStringLiteral("0.3"),       QStringLiteral("mousemove"),
                 QString::number(to.x() + 3),    QString::number(to.y() + 3), QStringLiteral("sleep"),
                 QStringLiteral("0.3"),          QStringLiteral("mouseup"),   QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return mouse.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(mouse.exitCode(), 0);
    QTest::qWait(300);
}

void dropProbe(const fs::path& folder) {
    Session x(folder);
    const fs::path first = countingFile(folder, 30.0);
    const fs::path second = folder / "second.wav";
    fs::copy_file(first, second);
    MainDialog dialog;
    dialog.setMessageBox([](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    });
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    FileSource source(QString::fromStdString(first.string()));
    source.move(900, 100);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));

    dragAndDrop(source, dialog, QPoint(dialog.width() / 2, dialog.height() / 2));
    EXPECT_EQ(dialog.wavPath, first.string());
    ASSERT_FALSE(dialog.recentFiles().isEmpty());
    EXPECT_EQ(dialog.recentFiles().front().toStdString(), first.string());

    dialog.onPlay();
    QPointer<DetectDisplay> window = dialog.detectionWindow;
    ASSERT_TRUE(window);
    window->move(300, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    FileSource other(QString::fromStdString(second.string()));
    other.move(1000, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    dragAndDrop(other, *window, QPoint(window->width() / 2, window->height() / 3));
    // The window closed for a new one that plays the dropped file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull() && dialog.detectionWindow != nullptr; }, 12000));
    EXPECT_EQ(dialog.wavPath, second.string());
    EXPECT_EQ(dialog.lastPlayedPath, second.string());
    EXPECT_EQ(dialog.recentFiles().front().toStdString(), second.string());
    EXPECT_EQ(QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"))
                  .value("RecentFiles")
                  .toStringList()
                  .size(),
              2);
    dialog.closeDetectionWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The Open button's menu lists them, newest first.
    QPushButton* open = dialog.findChild<QPushButton*>(QStringLiteral("openButton"));
    ASSERT_NE(open, nullptr);
    // The menu runs its own event loop: it is read, and closed, from inside it.
    QStringList entries;
    QTimer::singleShot(1000, open, [&] {
        QMenu* menu = open->menu();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text();
        const QString shots = qEnvironmentVariable("TONALYX_SCREENSHOT_DIR");
        if (!shots.isEmpty() && menu->isVisible()) {
            const QRect area = dialog.frameGeometry().united(menu->geometry()).adjusted(-4, -4, 4, 4);
            dialog.screen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(shots + "/open-menu.png");
        }
        menu->close();
    });
    xdotool(at(*open, open->rect().center()) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entries.isEmpty(); }, 5000));
    EXPECT_EQ(entries.value(0), QStringLiteral("&Open..."));
    EXPECT_EQ(entries.value(1), QStringLiteral("&1 second.wav")) << entries.join('|').toStdString();
    EXPECT_EQ(entries.value(2), QStringLiteral("&2 counting.wav")) << entries.join('|').toStdString();
}

// The window's context menu, opened with a right click on its picture; act is called
// from inside the menu's own event loop and closes it.
void withContextMenu(QWidget& window, const std::function<void(QMenu&)>& act) {
    bool done = false;
    QTimer::singleShot(800, &window, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            act(*menu);
            menu->close();
        }
        done = true;
    });
    xdotool(at(window, QPoint(window.width() / 2, window.height() / 4))
            << QStringLiteral("click") << QStringLiteral("3"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
}

QAction* menuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

void keepScreenArea(const QRect& area, const char* name) {
    const QString folder = qEnvironmentVariable("TONALYX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(folder + QLatin1Char('/') + QLatin1String(name));
}

void practiceProbe(const fs::path& folder) {
    Session x(folder);
    const fs::path wav = songFile(folder, 1, 1.5); // six seconds
    MainDialog dialog;
    dialog.setMessageBox([](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    });
    dialog.move(60, 60);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(300);
    // First start: the status line says what to do, Play waits for a file.
    QLabel* status = dialog.findChild<QLabel*>(QStringLiteral("statusText"));
    QPushButton* play = dialog.findChild<QPushButton*>(QStringLiteral("playButton"));
    QPushButton* save = dialog.findChild<QPushButton*>(QStringLiteral("saveChordsButton"));
    ASSERT_TRUE(status && play && save);
    EXPECT_EQ(status->text(), "Drop a song here or press Open");
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(save->isVisible());
    keepScreenArea(dialog.frameGeometry().adjusted(-4, -4, 4, 4), "first-start.png");
    ASSERT_TRUE(dialog.chooseFile(wav.string()));
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(status->text().isEmpty());

    // Played by a click on Play: the window opens beside the dialog, Live's Stop and the
    // other buttons uncovered.
    xdotool(at(*play, play->rect().center()) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.detectionWindow != nullptr; }, 5000));
    QPointer<DetectDisplay> window = dialog.detectionWindow;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    QTest::qWait(500);
    EXPECT_FALSE(window->frameGeometry().intersects(dialog.controlsOnScreen()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    EXPECT_FALSE(window->frameGeometry().intersects(dialog.frameGeometry()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->songChords() != nullptr; }, 10000));
    keepScreenArea(dialog.frameGeometry().united(window->frameGeometry()).adjusted(-4, -4, 4, 4),
                   "beside-dialog.png");

    // "Stay open at the end" from the context menu, off at first, remembered when ticked.
    bool wasChecked = true;
    withContextMenu(*window, [&](QMenu& menu) {
        QAction* stay = menuAction(menu, QStringLiteral("Stay open at the &end"));
        ASSERT_NE(stay, nullptr);
        wasChecked = stay->isChecked();
        keepScreenArea(menu.geometry().united(window->frameGeometry()).adjusted(-4, -4, 4, 4),
                       "stay-open-menu.png");
        stay->trigger();
    });
    EXPECT_FALSE(wasChecked);
    EXPECT_TRUE(window->staysOpenAtEnd());
    EXPECT_TRUE(
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx")).value("StayOpenAtEnd").toBool());

    // At the end it waits instead of closing; the song's chords stay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->waitingAtEnd(); }, 15000));
    const std::shared_ptr<const SongScanResult> scanned = window->songChords();
    QTest::qWait(600);
    ASSERT_TRUE(window);
    EXPECT_EQ(dialog.detectionWindow, window.data());
    EXPECT_FALSE(window->playThreadRunning());
    keepScreenshot(grab(*window), "at-the-end.png");

    // Enter plays it again from the start, with the chords it had (no second scan).
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playThreadRunning(); }, 3000));
    EXPECT_FALSE(window->waitingAtEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playbackSession()->soundingFrame() > rate / 4; }, 5000));
    EXPECT_LT(window->playbackSession()->soundingFrame(), 3 * rate);
    EXPECT_EQ(window->songChords(), scanned);
    // Esc still stops; the dialog keeps the song's chords to save.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 12000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(dialog.keptSongChords(), scanned);
    keepScreenArea(dialog.frameGeometry().adjusted(-4, -4, 4, 4), "save-chords-button.png");

    // "Save chords..." as a ChordPro file: chordii renders it without a warning.
    const fs::path chordPro = folder / "song.chordpro";
    QString suggested;
    dialog.setSaveChooser([&](QWidget*, const QString& offered, ChordsFileType& type) {
        suggested = offered;
        type = chordsFileTypeOf(QString::fromStdString(chordPro.string()), ChordsFileType::Chart);
        return QString::fromStdString(chordPro.string());
    });
    xdotool(at(*save, save->rect().center()) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(chordPro); }, 5000));
    EXPECT_EQ(suggested.toStdString(), (folder / "song.txt").string());
    std::ifstream in(chordPro);
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    EXPECT_EQ(text.rfind("{title: song}\n{subtitle: Key C major / A minor}\n", 0), 0u) << text;
    EXPECT_NE(text.find("[C]"), std::string::npos) << text;
    EXPECT_NE(text.find("[Am]"), std::string::npos) << text;
    fs::create_directories(folder / "home");
    const fs::path errors = folder / "chordii.err";
    const std::string command = "HOME='" + (folder / "home").string() + "' chordii -o '" +
                                (folder / "song.ps").string() + "' '" + chordPro.string() + "' 2>'" +
                                errors.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fs::file_size(errors), 0u);
    EXPECT_GT(fs::file_size(folder / "song.ps"), 1000u);
}

void liveProbe(const fs::path& folder) {
    Session x(folder);
    ::setenv("PULSE_SOURCE", x.monitor().c_str(), 1);
    MainDialog dialog;
    dialog.setMessageBox([](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    });
    dialog.move(60, 60);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QPushButton* live = dialog.findChild<QPushButton*>(QStringLiteral("liveButton"));
    ASSERT_NE(live, nullptr);
    xdotool(at(*live, live->rect().center()) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.detectionWindow != nullptr; }, 5000));
    QPointer<DetectDisplay> window = dialog.detectionWindow;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    QTest::qWait(1500);
    // No song is scanned, and the strip does not say it is; Stop is not covered.
    EXPECT_EQ(window->stripStatusText(), "Live input: no song to show");
    EXPECT_FALSE(window->frameGeometry().intersects(dialog.controlsOnScreen()));
    keepScreenArea(dialog.frameGeometry().united(window->frameGeometry()).adjusted(-4, -4, 4, 4), "live.png");
    EXPECT_EQ(live->text(), "Stop");
    xdotool(at(*live, live->rect().center()) << QStringLiteral("click") << QStringLiteral("1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 12000)) << "Stop was not reached";
}

} // namespace

TEST(ChordTimelineWindow, APractisingMusicianStartsWaitsAtTheEndPlaysAgainAndSavesTheChords) {
    if (const auto output = probetest::probeOrRun(probeVariable, 300, 3, 240000, practiceProbe))
        std::printf("%s", output->c_str());
}

TEST(ChordTimelineWindow, ALiveRunSaysItHasNoSongAndItsStopStaysReachable) {
    if (const auto output = probetest::probeOrRun(probeVariable, 300, 3, 240000, liveProbe))
        std::printf("%s", output->c_str());
}

TEST(ChordTimelineWindow, TheStripFollowsTheSoundAClickSeeksAndTheNamesTranspose) {
    if (const auto output = probetest::probeOrRun(probeVariable, 300, 0, 240000, timelineProbe))
        std::printf("%s", output->c_str());
}

TEST(ChordTimelineWindow, ADraggedLoopRepeatsTheSameSamplesUntilEscAndASecondEscStops) {
    if (const auto output = probetest::probeOrRun(probeVariable, 300, 1, 240000, loopProbe))
        std::printf("%s", output->c_str());
}

TEST(ChordTimelineWindow, FilesDroppedOnTheDialogAreChosenAndOnTheWindowPlayed) {
    if (const auto output = probetest::probeOrRun(probeVariable, 300, 2, 240000, dropProbe))
        std::printf("%s", output->c_str());
}
