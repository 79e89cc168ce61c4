// The chord diagrams of the "Detected Chords" window and its printed chart, in a real X
// session (Xvfb with openbox, the real sound server, keys and clicks from xdotool); the
// test runs itself a second time inside xvfb-run, and that run is the probe.
// Checked: D shows the diagrams beside the strip (the picture keeps its size) and hides
// them, remembered in the settings file; they show the chord heard now and the next one
// of the song, follow the song's changes, the transposition and the capo; the context
// menu offers "Print chords..." after "Save chords..."; printing proposes a PDF file
// beside the recording and writes the chart with the diagrams of the chords used.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>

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
#include "x_session_probe.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

constexpr const char* probeVariable = "TONALYX_DIAGRAMS_PROBE";
constexpr int32_t rate = 44100;

using probetest::grab;
using probetest::keepScreenshot;
using probetest::xdotool;

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What the diagrams should show at the heard frame: that segment's chord and the next
// different one, moved.
ChordDiagramPanel::Chords expectedAt(const SongChords& song, int64_t heard, int32_t shift) {
    return ChordDiagramPanel::chordsAt(&song, heard, ChordValue{}, -1, shift);
}

void diagramsProbe(const fs::path& folder) {
    probetest::Session x("tonalyx_diagrams_" + std::to_string(::getpid()));
    const fs::path wav = chordsong::songFile(folder, rate);
    MainDialog dialog;
    QPointer<DetectDisplay> window = dialogplay::playSong(dialog, wav);
    ASSERT_TRUE(window);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::shared_ptr<const SongScanResult> song = window->songChords();
    ASSERT_EQ(song->errorText, "");
    window->resize(1000, 480);
    QTest::qWait(300);
    ASSERT_FALSE(window->diagramsShown());
    const int pictureHeight = window->pictureRect().height();

    // D: the diagrams beside the strip, the picture as it was, remembered.
    xdotool({QStringLiteral("key"), QStringLiteral("d")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->diagramsShown(); }, 2000));
    QTest::qWait(300);
    EXPECT_EQ(window->pictureRect().height(), pictureHeight);
    const QRect strip = window->stripRect();
    const QRect diagrams = window->diagramRect();
    EXPECT_EQ(diagrams.top(), strip.top());
    EXPECT_EQ(diagrams.left(), strip.right() + 1);
    EXPECT_EQ(diagrams.right(), window->width() - 1);
    EXPECT_GT(strip.width(), 100);
    EXPECT_TRUE(QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"))
                    .value(QStringLiteral("ShowChordDiagrams"))
                    .toBool());

    // The chord heard now and the next one, as the song has them.
    const auto showsTheHeardChords = [&](int32_t shift) {
        const int64_t heard = window->playbackSession()->soundingFrame();
        return window->diagramChords() == expectedAt(song->chords, heard, shift);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsTheHeardChords(0); }, 2000));
    const ChordDiagramPanel::Chords first = window->diagramChords();
    EXPECT_GE(first.now.root, 0);
    EXPECT_GE(first.next.root, 0);
    EXPECT_NE(first.now, first.next);
    QTest::qWait(200);
    const QImage before = grab(*window);
    const QImage panel = before.copy(diagrams);
    int white = 0, red = 0;
    for (int y = 0; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x) {
            const QRgb pixel = panel.pixel(x, y);
            white += qGray(pixel) > 220 ? 1 : 0;
            red += qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100 ? 1 : 0;
        }
    EXPECT_GT(white, 200) << "no dots or keys";
    EXPECT_GT(red, 100) << "no lit keys";
    keepScreenshot(before, "chord-diagrams.png");

    // The song moves on: the next chord becomes the chord of now, and is drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->diagramChords().now == first.next; }, 4000));
    QTest::qWait(200);
    EXPECT_NE(grab(*window).copy(diagrams), panel);

    // + moves them a semitone; a capo on fret 2 names the shapes two below.
    xdotool({QStringLiteral("key"), QStringLiteral("plus")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->transposition().semitones == 1; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsTheHeardChords(1); }, 1000));
    xdotool({QStringLiteral("key"), QStringLiteral("minus")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->transposition().semitones == 0; }, 2000));
    window->setTransposition(0, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsTheHeardChords(-2); }, 1000));
    QTest::qWait(300);
    keepScreenshot(grab(*window), "chord-diagrams-capo.png");
    window->setTransposition(0, 0);

    // The context menu: "Print chords..." after "Save chords...", the diagrams checked.
    QStringList entries;
    bool diagramsChecked = false;
    QTimer::singleShot(800, window, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            entries << action->text();
            if (action->text() == QStringLiteral("Chord d&iagrams"))
                diagramsChecked = action->isChecked();
        }
        menu->close();
    });
    const QPoint centre = window->mapToGlobal(window->pictureRect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entries.isEmpty(); }, 5000));
    EXPECT_TRUE(diagramsChecked);
    const qsizetype save = entries.indexOf(QStringLiteral("&Save chords..."));
    ASSERT_GE(save, 0) << entries.join('|').toStdString();
    EXPECT_EQ(entries.value(save + 1), QStringLiteral("&Print chords...")) << entries.join('|').toStdString();

    // Printing proposes a PDF file beside the recording; the chart and its diagrams.
    QString proposed;
    bool pdf = false;
    const QString printed = QString::fromStdString((folder / "printed.pdf").string());
    window->setPrintChooser([&](QWidget*, QPrinter& printer) {
        proposed = printer.outputFileName();
        pdf = printer.outputFormat() == QPrinter::PdfFormat;
        printer.setOutputFileName(printed);
        return true;
    });
    window->onPrintChords();
    EXPECT_TRUE(pdf);
    EXPECT_EQ(proposed, QString::fromStdString((folder / "song.pdf").string()));
    // Every line of the chart as a line of the PDF (spaces as the extraction guesses
    // them), then the diagrams' names.
    QStringList pdfLines;
    for (const QString& line :
         run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), printed, QStringLiteral("-")})
             .split('\n'))
        pdfLines << line.simplified();
    for (const QString& line : window->chordChart().split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(pdfLines.contains(line.simplified())) << line.toStdString() << " in\n"
                                                              << pdfLines.join('\n').toStdString();
        }
    }
    const qsizetype heading = pdfLines.indexOf(QStringLiteral("Chords"));
    ASSERT_GE(heading, 0);
    const QStringList names = pdfLines.mid(heading + 1).join(' ').split(' ');
    for (const char* name : {"C", "G", "Am", "F"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
         printed, QString::fromStdString((folder / "printed").string())});
    const QImage page(QString::fromStdString((folder / "printed.png").string()));
    ASSERT_FALSE(page.isNull());
    keepScreenshot(page.copy(0, 0, page.width(), page.height() * 3 / 5), "printed-chart.png");

    // D again hides them; the window shrinks back to the strip.
    xdotool({QStringLiteral("key"), QStringLiteral("d")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->diagramsShown(); }, 2000));
    EXPECT_TRUE(window->diagramRect().isEmpty());
    EXPECT_EQ(window->stripRect().width(), window->width());
    EXPECT_FALSE(QSettings(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"))
                     .value(QStringLiteral("ShowChordDiagrams"))
                     .toBool());
    window->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(ChordDiagramsWindow, DShowsTheDiagramsOfNowAndNextAndTheChartPrintsWithThem) {
    if (const auto output = probetest::probeOrRun(probeVariable, 340, 0, 180000, diagramsProbe))
        std::printf("%s", output->c_str());
}
