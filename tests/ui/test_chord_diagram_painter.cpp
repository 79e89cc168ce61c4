// The diagrams as drawn: a dot on every fretted string's fret and nowhere else, the
// barre across its strings, the lit piano keys exactly the voicing's; the names under a
// capo; and the printed chart, a real PDF file read back with pdftotext (poppler-utils)
// and rendered with pdftoppm: the title, the key, the chart's lines and the names of
// the chords used, with their diagrams drawn below.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

#include "offscreen_app.h"
#include "run/chord_chart.h"
#include "ui/chord_chart_printer.h"
#include "ui/chord_diagram_painter.h"

using namespace tonalyx;

namespace {

// The application object has to exist before a QPainter draws text, so it is made here and no test
// can forget it; further calls return the same object. A new QImage holds undefined pixels, and
// the white fill ensures that every dark or coloured pixel found later was painted.
QImage paper(int width, int height) {
    offscreenApp();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// qGray weighs the channels 11:16:5 out of 32, so a pure red pixel comes to 87 and does not count
// as dark, while black lines and dots do.
bool dark(QRgb pixel) {
    return qGray(pixel) < 80;
}

// The bass is counted in semitones above the root and replaces whatever the parser set: "F" with 4
// is F/A, "C" with 4 is C/E, and 0 leaves the chord in root position.
ChordValue chordOf(const char* text, int32_t bass = 0) {
    ChordValue chord = ChordMap().parseChord(text);
    chord.bass = bass;
    return chord;
}

// Blocks until the program ends, which needs no event loop. A program that is not installed and
// one that runs over 30 s both fail the first check; the failures do not stop the caller, which
// then gets whatever output there was.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(ChordDiagramPainter, DotsSitOnTheFrettedStringsAndTheBarreLiesAcrossItsStrings) {
    const QRectF area(10, 10, 180, 260);
    for (const char* name : {"C", "F", "Bm", "C7#5"}) {
        SCOPED_TRACE(name);
        const GuitarFingering grip = guitarFingering(chordOf(name));
        QImage image = paper(200, 280);
        {
            // The inner block ends the painter before the pixels are read, so all drawing has
            // reached the image by then.
            QPainter painter(&image);
            paintGuitarDiagram(painter, area, grip, DiagramColours::paper());
        }
        for (int32_t s = 0; s < GuitarFingering::strings; ++s) {
            // Every cell of the visible window is probed, the empty ones too, so a missing dot and
            // a stray one both fail. A string whose own fret lies outside the window expects dark
            // only where the barre crosses it.
            for (int32_t fret = grip.baseFret; fret < grip.baseFret + GuitarFingering::diagramFrets; ++fret) {
                const QPointF centre = guitarDotCentre(area, grip, s, fret);
                // Beside the string's line, inside where a dot would be.
                const QPoint probe(static_cast<int>(centre.x() + 5), static_cast<int>(centre.y() + 5));
                // The barre darkens each string it crosses, even one stopped higher up: with a
                // barre on fret 1, a string held at fret 3 is expected dark in both rows.
                const bool underBarre = fret == grip.barreFret && s >= grip.barreFrom && s <= grip.barreTo;
                const bool pressed = grip.frets[static_cast<size_t>(s)] == fret || underBarre;
                EXPECT_EQ(dark(image.pixel(probe)), pressed) << "string " << s << " fret " << fret;
            }
        }
        if (grip.barreFret > 0) {
            // Between the strings it lies across, away from the finger's number in its middle.
            const double middle = (guitarDotCentre(area, grip, grip.barreFrom, grip.barreFret).x() +
                                   guitarDotCentre(area, grip, grip.barreTo, grip.barreFret).x()) /
                                  2;
            for (int32_t s = grip.barreFrom; s < grip.barreTo; ++s) {
                const QPointF between = (guitarDotCentre(area, grip, s, grip.barreFret) +
                                         guitarDotCentre(area, grip, s + 1, grip.barreFret)) /
                                        2;
                // With evenly spaced strings, a barre over strings 0 to 5 has its middle between 2
                // and 3, so that pair is skipped and four are checked. Over strings 1 to 5 the
                // middle falls on string 3 and no pair is skipped.
                if (std::abs(between.x() - middle) > 1) {
                    EXPECT_TRUE(dark(image.pixel(between.toPoint())))
                        << "between strings " << s << ", " << s + 1;
                }
            }
            // and not on the fret above it.
            const QPointF above = (guitarDotCentre(area, grip, grip.barreFrom, grip.barreFret + 1) +
                                   guitarDotCentre(area, grip, grip.barreFrom + 1, grip.barreFret + 1)) /
                                  2;
            // The spot lies halfway between two strings, clear of their lines, so a barre drawn
            // too thick or one row off would show here.
            EXPECT_FALSE(dark(image.pixel(above.toPoint())));
        }
    }
}

TEST(ChordDiagramPainter, TheLitKeysAreTheVoicingsAndNoOthers) {
    const QRectF area(0, 0, 280, 80);
    for (const ChordValue& chord : {chordOf("C", 4), chordOf("F#m7"), chordOf("Bb9")}) {
        SCOPED_TRACE(chordName(chord, true));
        const PianoVoicing voicing = pianoVoicing(chord);
        QImage image = paper(280, 80);
        {
            QPainter painter(&image);
            paintPianoDiagram(painter, area, voicing, DiagramColours::paper());
        }
        // The comparison below is exact, so each probe has to hit the flat fill of a key; a
        // blended edge pixel would not match.
        const QColor lit = DiagramColours::paper().lit;
        for (int32_t note = PianoVoicing::lowestShown; note <= PianoVoicing::highestShown; ++note) {
            const QRectF key = pianoKeyRect(area, note);
            // A white key is read below the black keys.
            const QPoint probe(static_cast<int>(key.center().x()),
                               static_cast<int>(isBlackKey(note) ? key.center().y() : key.bottom() - 6));
            EXPECT_EQ(QColor(image.pixel(probe)) == lit, voicing.lit(note)) << "note " << note;
        }
    }
}

TEST(ChordDiagramPainter, UnderACapoTheGripIsTheShapeAndThePianoWhatSounds) {
    // The song's A, shown with a capo on fret 2 as G: the G shape, the piano on A.
    const Transposition capo{0, 2};
    // A is pitch class 9; the capo on fret 2 takes the shown chord two semitones down to 7, G. The
    // key is shifted by the same amount.
    const ChordValue shown = transposedChord(chordOf("A"), capo.shift());
    const ChordDiagrams diagrams = chordDiagramsFor(shown, transposedKey(9, capo.shift()), capo);
    EXPECT_EQ(diagrams.name, "G");
    EXPECT_EQ(diagrams.guitar.frets, guitarFingering(chordOf("G")).frets);
    // Raised by the capo's two frets, the strings of the G shape must give exactly the pitch
    // classes of A, none missing and none added.
    EXPECT_EQ(diagrams.guitar.soundingMask(capo.capo), chordPitchClasses(chordOf("A")));
    EXPECT_EQ(diagrams.pianoName, "A");
    EXPECT_EQ(diagrams.piano.keys, pianoVoicing(chordOf("A")).keys);
    // Transposed without a capo: both move, one name.
    const ChordDiagrams up = chordDiagramsFor(transposedChord(chordOf("A"), 2), 11, Transposition{2, 0});
    EXPECT_EQ(up.name, "B");
    EXPECT_EQ(up.pianoName, "");
    EXPECT_EQ(up.piano.keys, pianoVoicing(chordOf("B")).keys);
    // A default ChordValue stands for no chord: it still gets a name to show, but no grip.
    const ChordDiagrams none = chordDiagramsFor(ChordValue{}, 0, Transposition{});
    EXPECT_EQ(none.name, "N.C.");
    EXPECT_FALSE(none.guitar.found());
}

TEST(ChordChartPrinter, APdfHoldsTheTitleKeyChartAndTheDiagramsOfTheChordsUsed) {
    offscreenApp();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pdf = folder.filePath(QStringLiteral("chart.pdf"));
    const QString chart = QStringLiteral("Evening song\nKey: C major / A minor\nTempo: 96 BPM\n\n"
                                         "0:00   C       G       Am      F\n"
                                         "0:08   C       G       F/A\n");
    std::vector<ChordDiagrams> diagrams;
    for (const ChordValue& chord : {chordOf("C"), chordOf("G"), chordOf("Am"), chordOf("F"), chordOf("F", 4)})
        diagrams.push_back(chordDiagramsFor(chord, 0, Transposition{}));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QString reason;
    // Everything after this reads the file, so a failed print ends the test here with the
    // printer's reason.
    ASSERT_TRUE(printChordChart(printer, chart, diagrams, reason)) << reason.toStdString();

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Spaces as the text extraction guesses them.
    const QString words = text.simplified();
    // simplified() turns line breaks and column gaps into single spaces, so one expected string
    // can run across the title, the key, the tempo and both chart lines.
    for (const char* expected :
         {"Evening song Key: C major / A minor Tempo: 96 BPM 0:00 C G Am F 0:08 C G F/A", "Chords"})
        EXPECT_TRUE(words.contains(QLatin1String(expected))) << expected << " in\n" << text.toStdString();
    // Cutting at the heading keeps the chart's own chord names from satisfying the search. Without
    // the heading, indexOf gives -1 and mid returns the whole text, but the check above has failed
    // by then.
    const QString afterHeading = text.mid(text.indexOf(QStringLiteral("Chords")));
    // Each name must stand between white space, so "F/A" does not pass for "F", nor "Chords" for
    // "C".
    for (const char* name : {"C", "G", "Am", "F", "F/A"})
        EXPECT_TRUE(afterHeading.contains(QRegularExpression(
            QStringLiteral("(^|\\s)%1(\\s|$)").arg(QRegularExpression::escape(QLatin1String(name))))))
            << name;

    // The diagrams are drawn: below the text, dark lines and dots and the lit keys.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
         pdf, folder.filePath(QStringLiteral("page"))});
    // With -singlefile only the first page is rendered, and its name gets no page number; the
    // diagrams must therefore be on that page.
    const QImage page(folder.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    int darkBelow = 0, red = 0;
    // Starting a quarter of the way down leaves out the title and the top of the page.
    for (int y = page.height() / 4; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb pixel = page.pixel(x, y);
            darkBelow += dark(pixel) ? 1 : 0;
            // The limits are loose because rendering at 60 dpi blends the edges of the small keys
            // with their surroundings.
            red += qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90 ? 1 : 0;
        }
    EXPECT_GT(darkBelow, 2000);
    EXPECT_GT(red, 100) << "no lit piano keys";
}

TEST(ChordChartPrinter, AFileThatCannotBeWrittenIsAFailureWithItsReason) {
    offscreenApp();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/chart.pdf"));
    QString reason;
    // The missing parent folder keeps the file from being created; the printer must report that
    // through its result and the reason, and an empty list of diagrams is passed along the way.
    EXPECT_FALSE(printChordChart(printer, QStringLiteral("Song\n\n0:00   C\n"), {}, reason));
    EXPECT_FALSE(reason.isEmpty());
}
