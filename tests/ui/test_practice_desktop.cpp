// The "Detected Chords" window as a musician practises with it: the demo song in the
// improved mode with the timeline, the diagrams, the speed bar at 75 % and two semitones
// up and a capo, all at once, in a real X session (Xvfb with openbox, the real sound
// server, keys and mouse from xdotool). The test runs itself a second time inside
// xvfb-run; that run is the probe. TONALYX_PRACTICE_SONG names another WAV file to play.
// Checked: the picture, the strip, the diagrams and the speed bar stay apart at every
// size; the diagrams and the names move with the pitch and the capo; the chart and the
// ChordPro file go by bars and chordii reads the file without a word; the printed chart
// has the bars and the diagrams; a Shift-drag loops whole bars (inside one bar: that bar); at the end Enter
// plays again at the speed and pitch set; the main dialog saves the names as the window showed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog_play.h"
#include "probe_session.h"
#include "run/beat_grid.h"
#include "run/playback_session.h"
#include "run/song_scan.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"
#include "ui/speed_bar.h"
#include "x_session_probe.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

constexpr const char* probeVariable = "TONALYX_PRACTICE_DESKTOP_PROBE";

using probetest::grab;
using probetest::keepScreenshot;
using probetest::xdotool;

void key(const char* name) {
    xdotool({QStringLiteral("key"), QLatin1String(name)});
    QTest::qWait(120);
}

struct Output {
    int code = -1;
    QString out;
    QString err;
};

Output run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString readFile(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The parts of the window lie inside it, apart, the strip and the diagrams side by side
// on one band above the speed bar, the bar's widget where the window says.
void expectLayoutHolds(DetectDisplay& window, const char* when) {
    SCOPED_TRACE(when);
    const QRect all = window.rect();
    const QRect picture = window.pictureRect();
    const QRect strip = window.stripRect();
    const QRect diagrams = window.diagramRect();
    const QRect bar = window.speedBarRect();
    for (const QRect& part : {picture, strip, diagrams, bar}) {
        EXPECT_FALSE(part.isEmpty());
        EXPECT_TRUE(all.contains(part)) << part.x() << "," << part.y() << " " << part.width() << "x"
                                        << part.height() << " in " << all.width() << "x" << all.height();
    }
    const std::vector<QRect> parts = {picture, strip, diagrams, bar};
    for (size_t a = 0; a < parts.size(); ++a)
        for (size_t b = a + 1; b < parts.size(); ++b)
            EXPECT_FALSE(parts[a].intersects(parts[b])) << "parts " << a << " and " << b << " overlap";
    EXPECT_EQ(strip.top(), picture.bottom() + 1);
    EXPECT_EQ(diagrams.top(), strip.top());
    EXPECT_EQ(diagrams.left(), strip.right() + 1);
    EXPECT_EQ(bar.top(), strip.bottom() + 1);
    EXPECT_EQ(bar.bottom(), all.bottom());
    EXPECT_GE(strip.height(), TimelineStrip::heightFor(window.logicalDpiY()));
    EXPECT_GE(diagrams.height(), ChordDiagramPanel::heightFor(window.logicalDpiY()));
    EXPECT_GT(strip.width(), 100);
    EXPECT_TRUE(window.speedBar()->isVisible());
    EXPECT_EQ(window.speedBar()->geometry(), bar);
}

bool isBarLine(const BeatTrack& beats, int32_t rate, int64_t frame) {
    for (const Beat& beat : beats)
        if (beat.beatInBar == 1 && std::llabs(static_cast<int64_t>(beat.seconds * rate + 0.5) - frame) <= 1)
            return true;
    return beats.front().beatInBar != 1 && frame == static_cast<int64_t>(beats.front().seconds * rate + 0.5);
}

void practiceProbe(const fs::path& folder) {
    probetest::Session x("tonalyx_practice_" + std::to_string(::getpid()));
    ASSERT_TRUE(x.ready());

    // A copy beside which the chart, the ChordPro file and the PDF may go.
    const QString other = qEnvironmentVariable("TONALYX_PRACTICE_SONG");
    const fs::path source =
        other.isEmpty() ? fs::path(TONALYX_BINARY_DIR "/demo/demo.wav") : fs::path(other.toStdString());
    const fs::path wav = folder / source.filename();
    fs::copy_file(source, wav);
    const QString title = QString::fromStdString(wav.stem().string());

    MainDialog dialog;
    QPointer<DetectDisplay> window = dialogplay::play(dialog, wav, true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    // The chords come first; the beats, a slower pass, in the result that follows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::shared_ptr<const SongScanResult> scanned = window->songChords();
            return scanned != nullptr && (!scanned->errorText.empty() || !scanned->beats.empty());
        },
        30000));
    const std::shared_ptr<const SongScanResult> song = window->songChords();
    ASSERT_EQ(song->errorText, "");
    ASSERT_GT(song->beats.size(), 8u) << "the song's beats were not found";
    const int32_t rate = song->chords.sampleRate;
    window->resize(1000, 520);
    QTest::qWait(300);

    // D, 75 % and two semitones up from the keys, a capo on fret 3 from the menu's action.
    key("d");
    for (int step = 0; step < 5; ++step)
        key("bracketleft");
    key("braceright");
    key("braceright");
    window->setTransposition(0, 3);
    QTest::qWait(300);
    ASSERT_TRUE(window->diagramsShown());
    ASSERT_TRUE(window->timelineShown());
    EXPECT_EQ(window->playbackSession()->speedPercent(), 75);
    EXPECT_EQ(window->playbackSession()->pitchSemitones(), 2);
    EXPECT_EQ(window->transposition().shift(), 11); // +2 sounding, capo 3: one below
    expectLayoutHolds(*window, "at 1000x520");

    // Resized, the parts stay apart; at the smallest size too.
    for (const QSize size : {QSize(1240, 700), QSize(760, 640), QSize(1, 1)}) {
        window->resize(size);
        QTest::qWait(250);
        expectLayoutHolds(*window, size == QSize(1, 1) ? "at the smallest" : "resized");
    }
    keepScreenshot(grab(*window), "practice-smallest.png");
    // T: the diagrams take the band alone, above the bar; T again brings the strip back.
    key("t");
    ASSERT_FALSE(window->timelineShown());
    EXPECT_TRUE(window->stripRect().isEmpty());
    EXPECT_EQ(window->diagramRect().top(), window->pictureRect().bottom() + 1);
    EXPECT_EQ(window->diagramRect().width(), window->width());
    EXPECT_EQ(window->speedBarRect().top(), window->diagramRect().bottom() + 1);
    EXPECT_EQ(window->speedBar()->geometry(), window->speedBarRect());
    key("t");
    ASSERT_TRUE(window->timelineShown());
    window->resize(1000, 560);
    QTest::qWait(300);
    expectLayoutHolds(*window, "with the strip back");
    // The guide's picture of the strip with its beats and bars, without the capo.
    window->setTransposition(0, 0);
    QTest::qWait(400);
    keepScreenshot(grab(*window), "timeline-bars.png");
    window->setTransposition(0, 3);
    QTest::qWait(200);

    // The diagrams show the chords heard now and next, moved as the names are; the
    // chart says what is in force and goes by bars.
    const auto showsTheHeardChords = [&] {
        const int64_t heard = window->playbackSession()->soundingFrame();
        return window->diagramChords() == ChordDiagramPanel::chordsAt(&song->chords, heard, ChordValue{}, -1,
                                                                      window->transposition().shift());
    };
    EXPECT_TRUE(QTest::qWaitFor(showsTheHeardChords, 2000));
    const QString chart = window->chordChart();
    EXPECT_TRUE(chart.contains(QStringLiteral("capo 3"), Qt::CaseInsensitive)) << chart.toStdString();
    EXPECT_TRUE(chart.contains(QStringLiteral("Sound +2"), Qt::CaseInsensitive)) << chart.toStdString();
    EXPECT_TRUE(chart.contains(QStringLiteral("Tempo: "))) << chart.toStdString();
    EXPECT_TRUE(chart.contains(QStringLiteral("| "))) << "not by bars:\n" << chart.toStdString();
    keepScreenshot(grab(*window), "practice.png");

    // Saved: the chart as shown, the ChordPro file by bars, which chordii renders quietly.
    QString reason;
    const fs::path chartFile = folder / "chart.txt";
    ASSERT_TRUE(window->saveChords(QString::fromStdString(chartFile.string()), ChordsFileType::Chart, reason))
        << reason.toStdString();
    EXPECT_EQ(readFile(chartFile), chart);
    const fs::path proFile = folder / "chart.chordpro";
    ASSERT_TRUE(
        window->saveChords(QString::fromStdString(proFile.string()), ChordsFileType::ChordPro, reason))
        << reason.toStdString();
    const QString pro = readFile(proFile);
    EXPECT_TRUE(pro.contains(QStringLiteral("| ["))) << pro.toStdString();
    const Output chordii = run(QStringLiteral("chordii"),
                               {QStringLiteral("-o"), QString::fromStdString((folder / "chart.ps").string()),
                                QString::fromStdString(proFile.string())});
    EXPECT_EQ(chordii.code, 0);
    EXPECT_EQ(chordii.err, QString()) << pro.toStdString();
    EXPECT_GT(fs::file_size(folder / "chart.ps"), 1000u);

    // Printed to a PDF: every line of the chart, then the diagrams of its chords.
    const QString pdf = QString::fromStdString((folder / "chart.pdf").string());
    window->setPrintChooser([&](QWidget*, QPrinter& printer) {
        printer.setOutputFileName(pdf);
        return true;
    });
    window->onPrintChords();
    const Output text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QStringList pdfLines;
    for (const QString& line : text.out.split('\n'))
        pdfLines << line.simplified();
    for (const QString& line : chart.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(pdfLines.contains(line.simplified())) << line.toStdString();
        }
    }
    EXPECT_TRUE(pdfLines.contains(QStringLiteral("Chords"))) << text.out.toStdString();

    // A Shift-drag over the overview row loops from bar line to bar line.
    const QRect overview = TimelineStrip::overviewRow(window->stripRect());
    const auto xOf = [&](double frame) {
        return overview.left() + static_cast<int>(frame / double(song->chords.frames) * overview.width());
    };
    const auto shiftDrag = [&](int fromX, int toX) {
        const QPoint from = window->mapToGlobal(QPoint(fromX, overview.center().y()));
        const QPoint to = window->mapToGlobal(QPoint(toX, overview.center().y()));
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
        xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 5; ++step) {
            xdotool({QStringLiteral("mousemove"), QString::number(from.x() + (to.x() - from.x()) * step / 5),
                     QString::number(from.y())});
            QTest::qWait(40);
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
        QTest::qWait(200);
    };
    shiftDrag(overview.left() + overview.width() * 3 / 10, overview.left() + overview.width() / 2);
    ASSERT_TRUE(window->hasLoop());
    EXPECT_TRUE(isBarLine(song->beats, rate, window->loopStartFrame())) << window->loopStartFrame();
    EXPECT_TRUE(isBarLine(song->beats, rate, window->loopEndFrame())) << window->loopEndFrame();
    EXPECT_GT(window->loopEndFrame() - window->loopStartFrame(), song->chords.frames / 10);
    // Inside one bar, nearer its end: that bar.
    std::vector<int64_t> lines;
    for (const Beat& beat : song->beats)
        if (beat.beatInBar == 1)
            lines.push_back(static_cast<int64_t>(std::llround(beat.seconds * rate)));
    ASSERT_GE(lines.size(), 4u);
    const double barLength = double(lines[3] - lines[2]);
    shiftDrag(xOf(lines[2] + 0.55 * barLength), xOf(lines[2] + 0.95 * barLength));
    EXPECT_EQ(window->loopStartFrame(), lines[2]);
    EXPECT_EQ(window->loopEndFrame(), lines[3]);
    EXPECT_EQ(window->playbackSession()->speedPercent(), 75);
    key("Escape");
    EXPECT_FALSE(window->hasLoop());

    // Staying open at the end: Enter plays again, at the speed and pitch in force.
    window->setStayOpenAtEnd(true);
    window->seekTo(std::max<int64_t>(0, song->chords.frames - 2 * rate));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->waitingAtEnd(); }, 15000));
    QTest::qWait(300);
    keepScreenshot(grab(*window), "practice-at-the-end.png");
    key("Return");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->waitingAtEnd() && window->playThreadRunning(); }, 3000));
    EXPECT_EQ(window->playbackSession()->speedPercent(), 75);
    EXPECT_EQ(window->playbackSession()->pitchSemitones(), 2);
    EXPECT_EQ(window->transposition().shift(), 11);
    EXPECT_EQ(window->songChords(), song);
    // The heard frame goes at three quarters of the song's speed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playbackSession()->soundingFrame() > rate / 2; }, 5000));
    const int64_t before = window->playbackSession()->soundingFrame();
    QTest::qWait(2000);
    const double pace = double(window->playbackSession()->soundingFrame() - before) / (2.0 * rate);
    EXPECT_NEAR(pace, 0.75, 0.1);

    // Closed, the main dialog saves the chords with the names as the window showed them.
    window->setStayOpenAtEnd(false);
    key("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 12000));
    const fs::path kept = folder / "kept.txt";
    dialog.setSaveChooser([&](QWidget*, const QString&, ChordsFileType& type) {
        type = ChordsFileType::Chart;
        return QString::fromStdString(kept.string());
    });
    dialog.onSaveChords();
    EXPECT_EQ(readFile(kept), chart);
}

} // namespace

TEST(PracticeDesktop, EverythingAtOnceOnTheDemoSong) {
    if (const auto output = probetest::probeOrRun(probeVariable, 700, 0, 240000, practiceProbe))
        std::printf("%s", output->c_str());
}
