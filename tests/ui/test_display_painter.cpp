// The detection window's painter: the picture it draws into an image is read back
// pixel by pixel where each step says what must be there. Reference glyphs are
// rendered with the same font at the place the step computes and compared exactly.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <vector>

#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/session_state.h"
#include "offscreen_app.h"
#include "support/loaded_detector.h"
#include "ui/display_painter.h"

using namespace tonalyx;

namespace {

// Fixture whose SetUp fetches the offscreen application before a test body runs. Qt needs an
// application object before it can load fonts or measure and draw text, so a test that builds a
// DisplayPainter or a FontCache must use TEST_F with this class.
class DisplayPainterTest : public ::testing::Test {
protected:
    void SetUp() override { offscreenApp(); }
};

// Builds a result from chord candidates in the given order, which is also the order they are drawn
// in from left to right. Key -1 means that no key was found. Key scores, notes, tuning and
// position keep their defaults until a test sets them.
DetectionResult resultWithChords(const std::vector<ChordScore>& chords, int32_t key = -1) {
    DetectionResult result;
    for (const ChordScore& chord : chords)
        result.chords.push_back(chord);
    result.key = key;
    return result;
}

// Draws text the way the painter does: its top left corner at (x, y), on black.
QImage reference(const QImage& like, const QFont& font, int x, int y, const QString& text, QRgb colour) {
    // The reference has the size of the compared picture, so one box addresses the same pixels in
    // both.
    QImage image = blankPicture(like.width(), like.height());
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(colour));
    // drawText takes the baseline, not the top edge. Adding the font's ascent turns the top left
    // corner the tests compute into that baseline.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
    return image;
}

// Compares colour only: the mask drops the alpha byte, which may differ between image formats. The
// box must lie inside both images, as pixel() gives no usable value outside. QRect's bottom() and
// right() are the last row and column inside the box, hence the <= in the loops.
int differingPixels(const QImage& a, const QImage& b, const QRect& box) {
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                ++count;
    return count;
}

// Counts pixels that are not pure black, so faint antialiased edges count too. An empty box has
// its bottom above its top, so the loops do not run and the result is 0.
int litPixels(const QImage& image, const QRect& box) {
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                ++count;
    return count;
}

// Looks for one pixel of exactly this colour. Antialiased edges are blends with the background, so
// a hit shows that some part of a glyph reached the full pen colour.
bool containsColour(const QImage& image, const QRect& box, QRgb colour) {
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

// Where a note row's cells stand, as the row steps place them.
struct RowPlace {
    // Top edge of the row's text, not its baseline; reference() adds the ascent itself.
    int y = 0;
    int firstCell = 0;
    // Distance between the left edges of neighbouring cells, the same for all twelve whatever text
    // they hold.
    int step = 0;
    int height = 0;
};

// Row 0 is the Keys row and row 1 the Notes row; there are labels for these two only. The result
// holds at 96 dpi and as long as the window is wide enough for the rows to keep their usual font
// size.
RowPlace rowPlace(const DisplayPainter& painter, const QImage& picture, int width, int height, int row) {
    const float points = DisplayPainter::pointsFor(height, 96);
    const QFont font = painter.fonts().lookup(static_cast<int32_t>(std::max(16.0f, points * 0.125f)) * 10000);
    const QFontMetrics metrics(font, &picture);
    RowPlace place;
    place.height = metrics.height();
    // A cell is as wide as "B#  " in the row font, so names of different widths still stand in
    // fixed columns.
    place.step = metrics.horizontalAdvance("B#  ");
    int bottom = height;
    const char* labels[] = {"Keys:", "Notes:"};
    // Rows are stacked from the bottom up, and a row's place depends on the one below it, so the
    // loop passes through the lower row first. At height 600 with text height h, the Keys row
    // stands at 600 - h - 60 and the Notes row at 600 - 2h - 120.
    for (int r = 0; r <= row; ++r) {
        const int lw = metrics.horizontalAdvance(labels[r]);
        place.y = bottom - place.height - height / 10;
        bottom = place.y;
        const int left = width / 10;
        // Where the label would start if it ended 10 pixels before the left margin. At width 1000
        // the margin is 100: a label of 60 gives g = 30 and cells from 160, while a label of 95
        // gives g = -5, which pulls the cells back by 5 to 190.
        const int g = left - lw - 10;
        place.firstCell = (g >= 0 ? left : left + g) + lw;
    }
    return place;
}

// Must use the same size rule as rowPlace, or the reference glyphs would not match the measured
// cells. At height 600 it is 135 * 0.125 = 16.875, cut to 16 points, which is font key 160000.
QFont rowFont(const DisplayPainter& painter, int height) {
    const float points = DisplayPainter::pointsFor(height, 96);
    return painter.fonts().lookup(static_cast<int32_t>(std::max(16.0f, points * 0.125f)) * 10000);
}

// The cell i of a row, as an exact comparison against its reference glyphs.
void expectCell(const DisplayPainter& painter, const QImage& picture, int height, const RowPlace& place,
                int i, const QString& text, QRgb colour) {
    const int x = place.firstCell + i * place.step;
    const QImage expected = reference(picture, rowFont(painter, height), x, place.y, text, colour);
    // The cell's glyphs end well before the next cell begins.
    const QRect box(x, place.y, place.step - 2, place.height);
    EXPECT_EQ(differingPixels(picture, expected, box), 0) << "cell " << i << " " << text.toStdString();
    // Two black areas would also compare as equal. This makes sure that the reference really shows
    // a glyph inside the box.
    EXPECT_GT(litPixels(expected, box), 0);
}

// Qt renders a glyph the first time at a size slightly differently from the cached
// glyph it uses afterwards; pictures are compared as they look once warmed up.
void paint(DisplayPainter& painter, const DisplayPainter::RunState& run, const DetectionResult& result,
           QImage& target) {
    painter.drawResult(run, result, target, target.rect());
    // Clears what the first pass drew, so that a text missing from the second pass cannot go
    // unnoticed because its pixels were still there.
    target.fill(Qt::black);
    painter.drawResult(run, result, target, target.rect());
}

// The first member of RunState is the paused flag and the second the sample rate, which the play
// time is computed from.
DisplayPainter::RunState playing(int32_t rate = 44100) {
    return {false, rate};
}

} // namespace

TEST_F(DisplayPainterTest, FontCacheHoldsOneTahomaFontPerSizeFrom8To199Points) {
    const FontCache cache;
    // Sizes 8 to 199 with both ends included make 192 fonts. A key is the point size times 10000,
    // which leaves room for fractional sizes in a lookup.
    EXPECT_EQ(cache.size(), 192u);
    EXPECT_EQ(cache.smallestKey(), 80000);
    EXPECT_EQ(cache.largestKey(), 1990000);
    for (int32_t points = 8; points <= 199; ++points)
        EXPECT_TRUE(cache.contains(points * 10000)) << points;
    // A lookup takes the smallest cached size that is not below the wanted one: 80001 is just
    // above 8 points and gives 9. Anything under the range gives 8 points and anything above it
    // 199, up to the largest 32-bit value.
    struct Case {
        int32_t wanted;
        int points;
    } cases[] = {{0, 8},         {80000, 8},     {80001, 9},     {150000, 15},
                 {1350000, 135}, {1990000, 199}, {2000000, 199}, {2147483647, 199}};
    for (const Case& c : cases) {
        EXPECT_EQ(cache.lookup(c.wanted).pointSize(), c.points) << c.wanted;
        EXPECT_EQ(cache.lookup(c.wanted).family(), "Tahoma");
        EXPECT_EQ(cache.lookup(c.wanted).weight(), QFont::Normal);
        EXPECT_FALSE(cache.lookup(c.wanted).italic());
    }
}

TEST_F(DisplayPainterTest, ScaleAndChordSizesFollowTheWindowHeight) {
    // 600 px at 96 dpi: 135 points, scale 0.675.
    const float points = DisplayPainter::pointsFor(600, 96);
    // At 96 dpi a pixel of window height counts 0.225 points, so 600 pixels give 135.
    EXPECT_FLOAT_EQ(points, 135.0f);
    const float scale = DisplayPainter::scaleFor(points);
    EXPECT_FLOAT_EQ(scale, 0.675f);
    // 1080 pixels give 243 points. The scale is the points divided by 200 with the points limited
    // to 200, so it stops at 1.0 here, while 135 points give 0.675.
    EXPECT_FLOAT_EQ(DisplayPainter::scaleFor(DisplayPainter::pointsFor(1080, 96)), 1.0f);

    // A share is the candidate's squared score over the sum of the squares, in percent and cut to
    // a whole number. Scores 3 and 1 give 9/10 and 1/10. Scores 10, 9 and 8 give 100/245, 81/245
    // and 64/245, so 40, 33 and 26, which add up to 99 and not 100.
    struct Case {
        std::vector<int32_t> scores;
        std::vector<int32_t> percents;
    } cases[] = {
        {{7}, {100}},       {{3, 1}, {90, 10}}, {{2, 2}, {50, 50}}, {{10, 9, 8}, {40, 33, 26}},
        {{5, 0}, {100, 0}}, {{0, 0}, {}}, // squares sum to 0: no shares
        {{}, {}},
    };
    for (const Case& c : cases) {
        ChordList chords;
        for (int32_t score : c.scores)
            chords.push_back(ChordScore(score, 0, 145));
        EXPECT_EQ(DisplayPainter::chordPercents(chords), c.percents) << c.scores.size();
    }

    // Scores 3 and 1 at 600 px: 135 and 15 points, red 255 and 28.
    EXPECT_EQ(DisplayPainter::chordFontKey(90, 90, scale), 1350000);
    // The size is measured against the strongest share: 10/90 of 200 points is 22.2, times the
    // scale 0.675 gives 15 points. The strongest candidate itself gets 200 * 0.675 = 135.
    EXPECT_EQ(DisplayPainter::chordFontKey(10, 90, scale), 150000);
    EXPECT_EQ(DisplayPainter::chordRed(90, 90), 255);
    // Red follows the same ratio: 10 * 255 / 90 = 28.3, cut to 28.
    EXPECT_EQ(DisplayPainter::chordRed(10, 90), 28);
    // One candidate gets the whole share: min(P, 200) points.
    EXPECT_EQ(DisplayPainter::chordFontKey(100, 100, scale), 1350000);
    // At full scale the key asks for 200 points, one more than the largest cached font, so the
    // lookup answers with 199.
    EXPECT_EQ(DisplayPainter::chordFontKey(100, 100, 1.0f), 2000000);
    EXPECT_EQ(FontCache().lookup(2000000).pointSize(), 199);

    // The note rows: at least 16 points, an eighth of P above 128; no overflow however
    // tall the window (a height of 2147483647 pixels gives P of about 483 million).
    const struct {
        // An eighth of 135 is 16.875, which is cut to 16, and an eighth of 136 is 17. From 8000 on
        // the key stays at 10000000, or 1000 points; without that limit the last value would need
        // a key of about 6 * 10^11, far beyond 32 bits.
        float points;
        int32_t key;
    } rows[] = {{0.0f, 160000},      {135.0f, 160000},    {136.0f, 170000},        {1000.0f, 1250000},
                {8000.0f, 10000000}, {8008.0f, 10000000}, {483183820.0f, 10000000}};
    for (const auto& r : rows)
        EXPECT_EQ(DisplayPainter::rowFontKey(r.points), r.key) << r.points;
    EXPECT_EQ(DisplayPainter::rowFontKey(DisplayPainter::pointsFor(2147483647, 96)), 10000000);
}

TEST_F(DisplayPainterTest, TextsOfPlayTimeTitleKeyAndTuning) {
    // Minutes are split off before the seconds are rounded to two decimals. That is why 59.99998 s
    // still belongs to minute 0 and reads "0:60.00" rather than "1:0.00".
    struct TimeCase {
        uint32_t sample;
        int32_t rate;
        const char* text;
    } times[] = {
        {2886646, 44100, "1:5.46"},                   // 65.456 s
        {0, 44100, "0:0.00"},                         // seconds are not padded
        {3600u * 44100u + 2886646u, 44100, "1:5.46"}, // hours are dropped
        {44100u * 59u + 44099u, 44100, "0:60.00"},    // 59.999 s rounds up in the text
        {48000u * 61u, 48000, "1:1.00"},
        {1000, 0, ""}, // no rate: no play time
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(DisplayPainter::playTimeText(c.sample, c.rate), c.text) << c.sample;

    EXPECT_EQ(DisplayPainter::titleLine("song", false), "song");
    EXPECT_EQ(DisplayPainter::titleLine("song", true), "(Paused) song");

    // Keys count semitones from C = 0, and a name pairs the major key with its relative minor,
    // three semitones lower: 7 is G and 4 is E. The spelling comes from keyUsesFlats, so 1 is
    // written Db and 6 is written F#. Without a key the name is empty.
    struct KeyCase {
        int32_t key;
        const char* name;
    } keys[] = {{0, "C/Am"}, {7, "G/Em"}, {10, "Bb/Gm"}, {5, "F/Dm"}, {6, "F#/D#m"}, {1, "Db/Bbm"}, {-1, ""}};
    for (const KeyCase& c : keys)
        EXPECT_EQ(DisplayPainter::keyNameText(c.key, keyUsesFlats(c.key)), c.name) << c.key;

    // The tuning is a fraction of a semitone shown in hundredths and cut toward zero: 23.7 becomes
    // 23 and -11.9 becomes -11. The two leading spaces are part of the text and set it off from
    // the last cell.
    EXPECT_EQ(DisplayPainter::tuningText(0.237), "  [23]");
    EXPECT_EQ(DisplayPainter::tuningText(-0.119), "  [-11]");
    EXPECT_EQ(DisplayPainter::tuningText(0.0), "  [0]");

    // Key 5 (F) and no key use flat names, key 7 (G) sharp names; four characters a cell.
    EXPECT_EQ(DisplayPainter::noteRowCells(keyUsesFlats(5)),
              "C   Db  D   Eb  E   F   Gb  G   Ab  A   Bb  B   ");
    EXPECT_EQ(DisplayPainter::noteRowCells(keyUsesFlats(-1)), DisplayPainter::noteRowCells(true));
    // Twelve cells of four characters make 48 in all, which lets other code cut out cell i at
    // offset 4 * i.
    EXPECT_EQ(DisplayPainter::noteRowCells(keyUsesFlats(7)),
              "C   C#  D   D#  E   F   F#  G   G#  A   A#  B   ");
}

TEST_F(DisplayPainterTest, KeyAndNoteColoursFollowTheirLevels) {
    DetectionResult result;
    result.key = 7;
    // The score of the key itself, here 1000 at index 7, is the divisor for the other levels. The
    // values cover a negative score, 0, a tie with the key, a score above the key's and small
    // scores near the lower limit.
    result.keyScores = {500, -20, 1000, 2000, 0, 1000, 3, 1000, 60, 255, 1000, 1};
    const auto keys = DisplayPainter::keyColours(result);
    // The key's own cell has a fixed cyan. The others are built from their level as (31, level /
    // 2, level): 500 gives level 127 and so (31, 63, 127).
    EXPECT_EQ(keys[7], qRgb(0, 255, 255));
    EXPECT_EQ(keys[0], qRgb(31, 63, 127));  // 500 * 255 / 1000
    EXPECT_EQ(keys[1], qRgb(31, 7, 15));    // negative counts as 0, then at least 15
    EXPECT_EQ(keys[2], qRgb(31, 127, 255)); // equal to the key's score
    // Level 510 is kept in 8 bits for blue, which leaves 254, while green takes half of the full
    // level, 255.
    EXPECT_EQ(keys[3], qRgb(31, 255, 254)); // 510: levels above 255 wrap
    EXPECT_EQ(keys[4], qRgb(31, 7, 15));
    EXPECT_EQ(keys[8], qRgb(31, 7, 15)); // 15
    EXPECT_EQ(keys[9], qRgb(31, 32, 65));

    // No key: all unlit. A key whose score is 0 (a silent block): only the key lit.
    DetectionResult noKey = result;
    noKey.key = -1;
    for (QRgb colour : DisplayPainter::keyColours(noKey))
        EXPECT_EQ(colour, qRgb(31, 31, 31));
    DetectionResult silent;
    silent.key = 0;
    // With all scores 0 the divisor is 0 as well, so no level can be computed for the other cells
    // and they must come out in the unlit grey.
    silent.keyScores.assign(12, 0);
    const auto silentKeys = DisplayPainter::keyColours(silent);
    EXPECT_EQ(silentKeys[0], qRgb(0, 255, 255));
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(silentKeys[static_cast<size_t>(i)], qRgb(31, 31, 31));

    const DisplayPainter painter;
    DetectionResult notes;
    // Note rows 39..50 hold middle C to B.
    notes.notes = {FrequencyEntry(0.4, 440.0, 39 + 9, 400), FrequencyEntry(0.2, 329.6, 39 + 4, 200),
                   FrequencyEntry(0.1, 261.6, 39 + 0, 10), FrequencyEntry(0.1, 329.6, 39 + 4, 300)};
    // Levels are relative to 400, the weight of the first entry: 300 * 255 / 400 gives 191, and 10
    // gives 6, which is raised to 15. Pitch class 1 has no entry and stays grey. Row 39 + n stands
    // for pitch class n, so the order of the entries does not decide which cell they light.
    const auto noteColours = painter.noteColours(notes);
    EXPECT_EQ(noteColours[9], qRgb(255, 255, 0));
    EXPECT_EQ(noteColours[4], qRgb(191, 191, 0)); // the later entry of a pitch class wins
    EXPECT_EQ(noteColours[0], qRgb(15, 15, 0));
    EXPECT_EQ(noteColours[1], qRgb(31, 31, 31));
    // A first weight of 0 leaves the row unlit.
    DetectionResult zero;
    zero.notes = {FrequencyEntry(0.0, 261.6, 39, 0), FrequencyEntry(0.0, 277.2, 40, 0)};
    for (QRgb colour : painter.noteColours(zero))
        EXPECT_EQ(colour, qRgb(31, 31, 31));
}

TEST_F(DisplayPainterTest, OneCandidateIsDrawnPureRedAtTheFullSize) {
    DisplayPainter painter;
    QImage target = blankPicture(800, 600);
    const DetectionResult result = resultWithChords({ChordScore(50, 9, 137)}, 0);
    paint(painter, playing(), result, target);

    // A single candidate holds the whole share, so it gets the largest size this height allows:
    // 200 * 0.675 = 135 points.
    const QFont font = painter.fonts().lookup(1350000);
    const QFontMetrics metrics(font, &target);
    const int x = 800 / 20;
    // A third of the free height goes above the name and two thirds below it, which leaves more
    // room for the rows at the bottom.
    const int y = (600 - metrics.height()) / 3;
    // The trailing space belongs to the drawn text, so it counts in the advance and in the place
    // of whatever follows.
    const QString text = "Am ";
    const QImage expected = reference(target, font, x, y, text, qRgb(255, 0, 0));
    const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
    EXPECT_EQ(differingPixels(target, expected, box), 0);
    EXPECT_TRUE(containsColour(target, box, qRgb(255, 0, 0)));
    // A box without any glyph would match an empty reference; at 135 points the name must light
    // far more than a few pixels.
    EXPECT_GT(litPixels(target, box), 1000);
}

TEST_F(DisplayPainterTest, WeakerCandidateIsDarkerAndSmallerToTheRight) {
    DisplayPainter painter;
    QImage target = blankPicture(1200, 600);
    // Scores 3 and 1 make shares of 90 and 10 percent, hence 135 and 15 points and the reds 255
    // and 28 below.
    const DetectionResult result = resultWithChords({ChordScore(3, 0, 145), ChordScore(1, 7, 1169)}, 0);
    paint(painter, playing(), result, target);

    const QFont big = painter.fonts().lookup(1350000);
    const QFont small = painter.fonts().lookup(150000);
    ASSERT_EQ(small.pointSize(), 15);
    const QFontMetrics bigMetrics(big, &target);
    const QFontMetrics smallMetrics(small, &target);
    const int x1 = 1200 / 20;
    const int y1 = (600 - bigMetrics.height()) / 3;
    const int w1 = bigMetrics.horizontalAdvance("C ");
    // The next name starts 10 pixels after the advance of the one before it, and that advance
    // already includes the trailing space.
    const int x2 = x1 + w1 + 10;
    // The vertical place comes from the name's own text height, so names of different sizes share
    // neither a top edge nor a baseline.
    const int y2 = (600 - smallMetrics.height()) / 3;
    const int w2 = smallMetrics.horizontalAdvance("G7 ");

    const QRect first(x1, y1, w1, bigMetrics.height());
    EXPECT_EQ(differingPixels(target, reference(target, big, x1, y1, "C ", qRgb(255, 0, 0)), first), 0);
    EXPECT_TRUE(containsColour(target, first, qRgb(255, 0, 0)));

    const QRect second(x2, y2, w2, smallMetrics.height());
    const QImage expected = reference(target, small, x2, y2, "G7 ", qRgb(28, 0, 0));
    EXPECT_EQ(differingPixels(target, expected, second), 0);
    EXPECT_GT(litPixels(target, second), 20);
    // Antialiasing on black blends between 0 and the pen's red of 28. A brighter pixel, or one
    // with green or blue in it, would mean that the larger name or some other text reaches into
    // this box.
    for (int y = second.top(); y <= second.bottom(); ++y)
        for (int x = second.left(); x <= second.right(); ++x) {
            const QRgb pixel = target.pixel(x, y);
            ASSERT_LE(qRed(pixel), 28);
            ASSERT_EQ(qGreen(pixel), 0);
            ASSERT_EQ(qBlue(pixel), 0);
        }
}

TEST_F(DisplayPainterTest, ChordRowEndsAtTheFirstNameThatDoesNotFit) {
    DisplayPainter painter;
    // Shares 40, 33, 26: the wide second name cannot fit, the short third one could.
    const DetectionResult result =
        resultWithChords({ChordScore(10, 0, 145), ChordScore(9, 1, 1097), ChordScore(8, 4, 145)}, -1);
    const int height = 600;
    const float scale = DisplayPainter::scaleFor(DisplayPainter::pointsFor(height, 96));
    QImage probe = blankPicture(10, 10);
    // Sizes are relative to the strongest share of 40: 33/40 of 135 is about 111 points and 26/40
    // about 88. The widths measured with these fonts decide which names fit.
    const QFont f1 = painter.fonts().lookup(DisplayPainter::chordFontKey(40, 40, scale));
    const QFont f2 = painter.fonts().lookup(DisplayPainter::chordFontKey(33, 40, scale));
    const QFont f3 = painter.fonts().lookup(DisplayPainter::chordFontKey(26, 40, scale));
    const int w1 = QFontMetrics(f1, &probe).horizontalAdvance("C ");
    const int w2 = QFontMetrics(f2, &probe).horizontalAdvance("Dbm7b5 ");
    const int w3 = QFontMetrics(f3, &probe).horizontalAdvance("E ");
    int width = 0;
    // Searches for the smallest window width at which the second name no longer fits while the
    // third would fit in its place. It is searched for and not written down because text widths
    // depend on the installed fonts.
    for (int w = 100; w < 4000 && width == 0; ++w) {
        // Left margin, first name and gap, which is where the painter would place the second name.
        const int next = w / 20 + w1 + 10;
        if (next + w2 > w && next + w3 <= w)
            width = w;
    }
    // If no width in the searched range separates the two cases, the checks below would prove
    // nothing, so the test stops here.
    ASSERT_GT(width, 0);

    QImage target = blankPicture(width, height);
    paint(painter, playing(), result, target);
    const QFontMetrics m1(f1, &target);
    const int x1 = width / 20;
    const int y1 = (height - m1.height()) / 3;
    EXPECT_EQ(differingPixels(target, reference(target, f1, x1, y1, "C ", qRgb(255, 0, 0)),
                              QRect(x1, y1, w1, m1.height())),
              0);
    // Right of the first name the chord band stays black: neither the name that did
    // not fit nor the one after it is drawn.
    const QRect rest(x1 + w1 + 1, y1, width - (x1 + w1 + 1), m1.height());
    EXPECT_EQ(litPixels(target, rest), 0);
}

TEST_F(DisplayPainterTest, KeyAndNoteCellsAreDrawnInTheirColoursWithTheKeyNameAndTuning) {
    DisplayPainter painter;
    const int width = 1000;
    const int height = 600;
    QImage target = blankPicture(width, height);
    DetectionResult result = resultWithChords({ChordScore(60, 7, 145)}, 7);
    // Key 7 has score 1000, so 500 gives level 127, 250 gives 63, and 0 is raised to 15. Index 2
    // ties with the key and reaches 255, but keeps the blue of an ordinary cell.
    result.keyScores = {500, 0, 1000, 0, 0, 0, 0, 1000, 0, 0, 0, 250};
    // The first weight, 500, sets the scale of the note levels: 250 gives 127 and 100 gives 51.
    // Pitch class 6 is not listed and must stay grey.
    result.notes = {FrequencyEntry(0.5, 392.0, 39 + 7, 500), FrequencyEntry(0.3, 293.7, 39 + 2, 250),
                    FrequencyEntry(0.2, 493.9, 39 + 11, 100)};
    result.tuning = 0.237;
    paint(painter, playing(), result, target);

    const RowPlace keys = rowPlace(painter, target, width, height, 0);
    const RowPlace notes = rowPlace(painter, target, width, height, 1);
    EXPECT_LT(notes.y, keys.y); // the Notes row stands above the Keys row
    // Key 7 (G) names with sharps.
    expectCell(painter, target, height, keys, 7, "G   ", qRgb(0, 255, 255));
    expectCell(painter, target, height, keys, 0, "C   ", qRgb(31, 63, 127));
    expectCell(painter, target, height, keys, 2, "D   ", qRgb(31, 127, 255));
    expectCell(painter, target, height, keys, 1, "C#  ", qRgb(31, 7, 15));
    expectCell(painter, target, height, keys, 11, "B   ", qRgb(31, 31, 63));
    expectCell(painter, target, height, notes, 7, "G   ", qRgb(255, 255, 0));
    expectCell(painter, target, height, notes, 2, "D   ", qRgb(127, 127, 0));
    expectCell(painter, target, height, notes, 11, "B   ", qRgb(51, 51, 0));
    expectCell(painter, target, height, notes, 6, "F#  ", qRgb(31, 31, 31));

    const QFont font = rowFont(painter, height);
    const QFontMetrics metrics(font, &target);
    // Labels in red left of the cells, the key name in cyan and the tuning in blue after them.
    const int keysLabelX = std::max(width / 10 - metrics.horizontalAdvance("Keys:") - 10, 0);
    EXPECT_EQ(differingPixels(target, reference(target, font, keysLabelX, keys.y, "Keys:", qRgb(255, 0, 0)),
                              QRect(keysLabelX, keys.y, metrics.horizontalAdvance("Keys:"), keys.height)),
              0);
    // The key name follows directly after the twelve cells; the visible gap comes from the two
    // spaces its text begins with.
    const int after = keys.firstCell + 12 * keys.step;
    const QString keyName = "  [G/Em]";
    EXPECT_EQ(differingPixels(target, reference(target, font, after, keys.y, keyName, qRgb(0, 255, 255)),
                              QRect(after, keys.y, metrics.horizontalAdvance(keyName), keys.height)),
              0);
    // Computed from the Notes row's own label width, so it need not lie under the key name.
    const int afterNotes = notes.firstCell + 12 * notes.step;
    const QString tuning = "  [23]";
    const QImage tuningReference = reference(target, font, afterNotes, notes.y, tuning, qRgb(0, 0, 255));
    const QRect tuningBox(afterNotes, notes.y, metrics.horizontalAdvance(tuning), notes.height);
    EXPECT_EQ(differingPixels(target, tuningReference, tuningBox), 0);
    EXPECT_TRUE(containsColour(target, tuningBox, qRgb(0, 0, 255)));
}

TEST_F(DisplayPainterTest, FlatNamesWithoutKeyAndNoKeyName) {
    DisplayPainter painter;
    const int width = 1000;
    const int height = 600;
    QImage target = blankPicture(width, height);
    // Root 10 can be written A# or Bb. With key -1 the painter has no key to choose by and falls
    // back to flats.
    DetectionResult result = resultWithChords({ChordScore(60, 10, 145)}, -1);
    paint(painter, playing(), result, target);
    const RowPlace keys = rowPlace(painter, target, width, height, 0);
    expectCell(painter, target, height, keys, 1, "Db  ", qRgb(31, 31, 31));
    expectCell(painter, target, height, keys, 10, "Bb  ", qRgb(31, 31, 31));
    // No "  [..]" after the Keys row.
    const int after = keys.firstCell + 12 * keys.step;
    EXPECT_EQ(litPixels(target, QRect(after, keys.y, width - after, keys.height)), 0);
    // The chord is named with flats too.
    const QFont font = painter.fonts().lookup(1350000);
    const QFontMetrics metrics(font, &target);
    const int y = (height - metrics.height()) / 3;
    EXPECT_EQ(differingPixels(target, reference(target, font, width / 20, y, "Bb ", qRgb(255, 0, 0)),
                              QRect(width / 20, y, metrics.horizontalAdvance("Bb "), metrics.height())),
              0);
}

TEST_F(DisplayPainterTest, PlayTimeAndTitleWithPauseMarker) {
    DisplayPainter painter;
    painter.setTitle("demo song");
    const int width = 900;
    const int height = 600;
    DetectionResult result = resultWithChords({ChordScore(60, 0, 145)}, 0);
    result.position.type = timeSamples;
    result.position.u.sample = 2886646;
    // The top line has a fixed size of 20 points, whatever the window height.
    const QFont font = painter.fonts().lookup(200000);

    for (bool paused : {false, true}) {
        QImage target = blankPicture(width, height);
        paint(painter, {paused, 44100}, result, target);
        const QFontMetrics metrics(font, &target);
        const QRect timeBox(width / 20, height / 20, metrics.horizontalAdvance("1:5.46"), metrics.height());
        EXPECT_EQ(differingPixels(
                      target, reference(target, font, width / 20, height / 20, "1:5.46", qRgb(255, 255, 255)),
                      timeBox),
                  0);
        EXPECT_TRUE(containsColour(target, timeBox, qRgb(255, 255, 255)));
        const QString title = paused ? "(Paused) demo song" : "demo song";
        const int w = metrics.horizontalAdvance(title);
        // The title is aligned to the right: its advance ends one margin, width / 20, before the
        // window's edge. The pause marker is part of the measured text, so it moves the start of
        // the title to the left.
        const int x = width - width / 20 - w;
        const QRect titleBox(x, height / 20, w, metrics.height());
        EXPECT_EQ(differingPixels(target, reference(target, font, x, height / 20, title, qRgb(255, 255, 255)),
                                  titleBox),
                  0)
            << paused;
        EXPECT_GT(litPixels(target, titleBox), 50);
    }

    // A position that is not in samples shows no play time.
    result.position.type = timeMs;
    QImage target = blankPicture(width, height);
    paint(painter, playing(), result, target);
    const QFontMetrics metrics(font, &target);
    EXPECT_EQ(litPixels(target, QRect(width / 20, height / 20, metrics.horizontalAdvance("1:5.46"),
                                      metrics.height())),
              0);
}

TEST_F(DisplayPainterTest, ALongTitleIsShortenedSoThatItNeverCoversThePlayTime) {
    const std::string longTitle =
        "Live at the Old Town Hall - Second Night - Encore 3 (remastered, with applause)";
    const int width = 900;
    const int height = 600;
    DetectionResult result = resultWithChords({ChordScore(60, 0, 145)}, 0);
    result.position.type = timeSamples;
    // 59 minutes in samples are 156114000, which fits into 32 bits without wrapping.
    result.position.u.sample = 44100u * 59u * 60u; // 59:0.00, a wide play time
    for (bool paused : {false, true}) {
        DisplayPainter painter;
        painter.setTitle(longTitle);
        const QFont font = painter.fonts().lookup(200000);
        QImage target = blankPicture(width, height);
        paint(painter, {paused, 44100}, result, target);
        const QFontMetrics metrics(font, &target);
        const QString time = "59:0.00";
        // The play time is drawn exactly as it would be without any title, with the
        // room of the widest play time and a gap of two spaces beside it.
        const int timeRight =
            width / 20 + std::max(metrics.horizontalAdvance(time), metrics.horizontalAdvance("00:00.00"));
        // First column the title may use. Since the room is at least that of "00:00.00", the
        // title's limit stays the same for any play time text no wider than that.
        const int titleLeft = timeRight + metrics.horizontalAdvance("  ");
        // The band runs from the window's left edge to that limit, so it also checks that the
        // margin and the gap after the play time are black.
        const QRect timeBand(0, height / 20, titleLeft, metrics.height());
        EXPECT_EQ(differingPixels(target,
                                  reference(target, font, width / 20, height / 20, time, qRgb(255, 255, 255)),
                                  timeBand),
                  0)
            << paused;
        // The title ends at the right margin, shortened in the middle, behind its marker.
        const QString marker = paused ? "(Paused) " : "";
        // The marker's width is taken off before shortening, so the cut falls within the title and
        // "(Paused) " stays whole.
        const QString shortened =
            marker + metrics.elidedText(QString::fromStdString(longTitle), Qt::ElideMiddle,
                                        width - width / 20 - titleLeft - metrics.horizontalAdvance(marker));
        // 0x2026 is the ellipsis that elidedText inserts. If it is absent, the title fitted as it
        // was and the test would not cover shortening.
        ASSERT_TRUE(shortened.contains(QChar(0x2026))) << shortened.toStdString();
        const int w = metrics.horizontalAdvance(shortened);
        const int x = width - width / 20 - w;
        EXPECT_GE(x, titleLeft);
        const QRect titleBox(x, height / 20, w, metrics.height());
        EXPECT_EQ(differingPixels(target,
                                  reference(target, font, x, height / 20, shortened, qRgb(255, 255, 255)),
                                  titleBox),
                  0)
            << shortened.toStdString();
        EXPECT_GT(litPixels(target, titleBox), 100);
    }
}

TEST_F(DisplayPainterTest, SilentBlockFromTheDetectorIsDrawnWithoutChordsOrLevels) {
    SessionState session;
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    LoadedDetector detector(session, request);
    detector.setUp(44100, 1, 16);
    // One channel at 16 bits takes two bytes per sample, and zero bytes are silence in that
    // format.
    std::vector<uint8_t> block(static_cast<size_t>(detector.blockLength()) * 2, 0);
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = 0;
    DetectionResult result;
    detector.analyseBlock(block.data(), position, result);
    ASSERT_TRUE(result.chords.empty());
    // Silence yields no chords but still leaves entries in the note list, with weight 0 in front.
    // That is the case in which the note levels have no divisor and the row must stay grey.
    ASSERT_FALSE(result.notes.empty());
    EXPECT_EQ(result.notes.front().weight, 0);

    DisplayPainter painter;
    const int width = 1000;
    const int height = 600;
    QImage target = blankPicture(width, height);
    paint(painter, playing(), result, target);
    // No chord row at all.
    EXPECT_EQ(litPixels(target, QRect(0, height / 5, width, height / 3)), 0);
    const RowPlace keys = rowPlace(painter, target, width, height, 0);
    const RowPlace notes = rowPlace(painter, target, width, height, 1);
    const bool flats = keyUsesFlats(result.key);
    const std::string cells = DisplayPainter::noteRowCells(flats);
    for (int i = 0; i < 12; ++i) {
        const QString cell = QString::fromStdString(cells.substr(static_cast<size_t>(i) * 4, 4));
        expectCell(painter, target, height, notes, i, cell, qRgb(31, 31, 31));
        // On silence the key's cell alone may be lit. The Keys row is compared only when the
        // detector reports a key.
        const QRgb keyColour = i == result.key ? qRgb(0, 255, 255) : qRgb(31, 31, 31);
        if (result.key >= 0)
            expectCell(painter, target, height, keys, i, cell, keyColour);
    }
}

// A picture of the window's size at a device pixel ratio and a logical resolution.
QImage scaledPicture(QSize size, qreal ratio, int dpi) {
    // The image holds physical pixels, which is the window size times the ratio, rounded: 465 at
    // 1.5 gives 697.5 and so 698. Once the ratio is set, painting uses window units again.
    QImage image(static_cast<int>(std::lround(size.width() * ratio)),
                 static_cast<int>(std::lround(size.height() * ratio)), QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setDevicePixelRatio(ratio);
    // QImage stores its resolution in dots per metre: 96 dpi is 96 / 0.0254 = 3779.5, rounded to
    // 3780. Font metrics taken on the image depend on it, because fonts are sized in points.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

// Draws text the way the painter does into a black picture like the given one.
QImage scaledReference(const QImage& like, const QFont& font, int x, int y, const QString& text,
                       QRgb colour) {
    // Copying the image carries over its pixel ratio and resolution as well as its size. The fill
    // works on a copy of its own, so the compared picture is left as it is.
    QImage image = like;
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(colour));
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
    return image;
}

// Differing pixels inside a box given in window units.
int differingScaled(const QImage& a, const QImage& b, const QRectF& box) {
    const qreal r = a.devicePixelRatio();
    // Rounds outward, so that pixels the box covers only in part are included. At ratio 1.5 a box
    // from 11 to 21 becomes 16.5 to 31.5, which means pixels 16 to 31. The intersection keeps the
    // box inside the image.
    const QRect pixels = QRect(QPoint(static_cast<int>(box.left() * r), static_cast<int>(box.top() * r)),
                               QPoint(static_cast<int>(std::ceil(box.right() * r)) - 1,
                                      static_cast<int>(std::ceil(box.bottom() * r)) - 1))
                             .intersected(a.rect());
    return differingPixels(a, b, pixels);
}

// Where the painter puts each part of the picture, measured independently of it: the
// rows' texts end inside the window and stand below the chord, the chord below the top line.
struct Layout {
    // All places are in window units. The right ends are start plus advance, so a text fits if its
    // right end is not greater than the window's width.
    int keysY, notesY, rowHeight, keyNameX, tuningX, keyNameRight, tuningRight;
    int topLineBottom, chordTop, chordBottom;
    QFont rowFont;
};

// The row size is a parameter, not derived from the height, so that callers can try other sizes.
// The two texts are needed only for their widths. The chord is measured as a single candidate, the
// tallest it can be at this height.
Layout layoutOf(const DisplayPainter& painter, const QImage& picture, QSize size, int dpi, int rowPointSize,
                const QString& keyName, const QString& tuning) {
    const int width = size.width();
    const int height = size.height();
    Layout layout{};
    layout.rowFont = painter.fonts().lookup(rowPointSize * 10000);
    const QFontMetrics rows(layout.rowFont, &picture);
    const int step = rows.horizontalAdvance("B#  ");
    layout.rowHeight = rows.height();
    int bottom = height;
    int ends[2] = {};
    int ys[2] = {};
    const char* labels[] = {"Keys:", "Notes:"};
    for (int r = 0; r < 2; ++r) {
        const int lw = rows.horizontalAdvance(labels[r]);
        ys[r] = bottom - rows.height() - height / 10;
        bottom = ys[r];
        const int g = width / 10 - lw - 10;
        ends[r] = (g >= 0 ? width / 10 : width / 10 + g) + lw + 12 * step;
    }
    layout.keysY = ys[0];
    layout.notesY = ys[1];
    layout.keyNameX = ends[0];
    layout.tuningX = ends[1];
    layout.keyNameRight = ends[0] + rows.horizontalAdvance(keyName);
    layout.tuningRight = ends[1] + rows.horizontalAdvance(tuning);
    const QFontMetrics top(painter.fonts().lookup(200000), &picture);
    layout.topLineBottom = height / 20 + top.height();
    const float scale = DisplayPainter::scaleFor(DisplayPainter::pointsFor(height, dpi));
    const QFontMetrics chord(painter.fonts().lookup(DisplayPainter::chordFontKey(100, 100, scale)), &picture);
    layout.chordTop = (height - chord.height()) / 3;
    layout.chordBottom = layout.chordTop + chord.height();
    return layout;
}

// The usual row size before any shrinking for narrow windows. At 96 dpi a height of 900 gives
// 202.5 points, an eighth of that cut to 25; a height of 286 gives about 8, raised to 16.
int standardRowPoints(int height, int dpi) {
    return std::max(16, static_cast<int>(DisplayPainter::pointsFor(height, dpi) * 0.125f));
}

// The key whose name after the Keys row is the widest in that font, and its text.
std::pair<int32_t, QString> widestKeyName(const QFont& font, const QImage& picture) {
    const QFontMetrics metrics(font, &picture);
    std::pair<int32_t, QString> widest{-1, QString()};
    for (int32_t key = 0; key < 12; ++key) {
        const QString text =
            QString::fromStdString("  [" + DisplayPainter::keyNameText(key, keyUsesFlats(key)) + "]");
        if (widest.first < 0 || metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest.second))
            widest = {key, text};
    }
    return widest;
}

TEST_F(DisplayPainterTest, AtTheRequiredSizeEverythingIsSeenAtEveryScale) {
    // The ratio puts more pixels behind a window unit, while the dpi makes the same point size
    // larger in window units. The required size has to hold for both.
    const struct {
        qreal ratio;
        int dpi;
    } scales[] = {{1.0, 96}, {1.5, 96}, {2.0, 96}, {1.0, 144}, {1.0, 192}};
    for (const auto& scale : scales) {
        DisplayPainter painter;
        painter.setTitle("a title");
        const QSize size = painter.requiredSize(scale.dpi, scale.ratio);
        // The widest key name and a tuning of -100 cents.
        QImage target = scaledPicture(size, scale.ratio, scale.dpi);
        const int points = standardRowPoints(size.height(), scale.dpi);
        // The key with the widest name is used for the result, so the picture shows the worst case
        // the required width has to allow for.
        const auto [key, name] = widestKeyName(painter.fonts().lookup(points * 10000), target);
        DetectionResult result = resultWithChords({ChordScore(60, key, 145)}, key);
        result.keyScores.assign(12, 0);
        result.keyScores[static_cast<size_t>(key)] = 1000;
        result.tuning = -1.0;
        result.position.type = timeSamples;
        result.position.u.sample = 44100u * 59u + 44000u;
        SCOPED_TRACE(std::to_string(scale.ratio) + "x at " + std::to_string(scale.dpi) +
                     " dpi: " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // Draws in two passes as paint() does, but with the window's size as the area.
        // target.rect() counts physical pixels and would be twice too large at ratio 2.
        painter.drawResult(playing(), result, target, QRect(QPoint(), size));
        target.fill(Qt::black);
        painter.drawResult(playing(), result, target, QRect(QPoint(), size));

        const Layout place = layoutOf(painter, target, size, scale.dpi, points, name, "  [-100]");
        // These checks follow the layout rules: both row texts end inside the window, the top line
        // ends above the chord, and the chord ends above the Notes row.
        EXPECT_LE(place.keyNameRight, size.width());
        EXPECT_LE(place.tuningRight, size.width());
        EXPECT_LE(place.topLineBottom, place.chordTop);
        EXPECT_LE(place.chordBottom, place.notesY);
        // The key name and the tuning are there, whole, in the rows' own font.
        const QImage keyName =
            scaledReference(target, place.rowFont, place.keyNameX, place.keysY, name, qRgb(0, 255, 255));
        const QRectF keyBox(place.keyNameX, place.keysY, place.keyNameRight - place.keyNameX,
                            place.rowHeight);
        EXPECT_EQ(differingScaled(target, keyName, keyBox), 0);
        EXPECT_TRUE(containsColour(target, target.rect(), qRgb(0, 255, 255)));
        const QImage tuning =
            scaledReference(target, place.rowFont, place.tuningX, place.notesY, "  [-100]", qRgb(0, 0, 255));
        const QRectF tuningBox(place.tuningX, place.notesY, place.tuningRight - place.tuningX,
                               place.rowHeight);
        EXPECT_EQ(differingScaled(target, tuning, tuningBox), 0);
        EXPECT_TRUE(containsColour(target, target.rect(), qRgb(0, 0, 255)));

        // It is the smallest such size: one pixel less in either direction is not enough.
        const QImage probe = scaledPicture(QSize(1, 1), scale.ratio, scale.dpi);
        // One unit less in width with the same row font must push at least one of the two texts
        // over the edge. The 1 by 1 probe serves only to give the metrics its resolution.
        const Layout narrower =
            layoutOf(painter, probe, size - QSize(1, 0), scale.dpi, points, name, "  [-100]");
        EXPECT_GT(std::max(narrower.keyNameRight, narrower.tuningRight), size.width() - 1);
        const QSize lower = size - QSize(0, 1);
        // The row size is worked out again because it depends on the height, as do the chord's
        // size and the margins between the parts.
        const Layout shorter = layoutOf(painter, probe, lower, scale.dpi,
                                        standardRowPoints(lower.height(), scale.dpi), name, "  [-100]");
        EXPECT_TRUE(shorter.topLineBottom > shorter.chordTop || shorter.chordBottom > shorter.notesY);
    }
}

TEST_F(DisplayPainterTest, RowsTooWideForTheWindowComeInASmallerFont) {
    // Too narrow for 16 points, and tall and narrow (its rows would be 25 points).
    for (const QSize size : {QSize(465, 286), QSize(600, 900)}) {
        DisplayPainter painter;
        QImage target = blankPicture(size.width(), size.height());
        // The largest size not above the usual one at which the widest texts fit.
        int points = standardRowPoints(size.height(), 96);
        // Tests a size with the widest key name and a tuning of -100, not with the texts of the
        // shown result. The row font therefore stays the same when the key or the tuning changes.
        const auto fits = [&](int p) {
            const Layout at =
                layoutOf(painter, target, size, 96, p,
                         widestKeyName(painter.fonts().lookup(p * 10000), target).second, "  [-100]");
            return std::max(at.keyNameRight, at.tuningRight) <= size.width();
        };
        // Goes down a point at a time from the usual size and stops at 8, the smallest font in the
        // cache.
        while (points > 8 && !fits(points))
            --points;
        DetectionResult result = resultWithChords({ChordScore(60, 1, 145)}, 1);
        result.keyScores = {0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // "[-25]" is shorter than the "[-100]" used for choosing the size. A painter that fitted
        // the rows to the shown texts could pick a larger font and fail the comparison.
        result.tuning = -0.25;
        paint(painter, playing(), result, target);
        // Makes sure that both windows really need a smaller font; otherwise the test would repeat
        // the ordinary case.
        ASSERT_LT(points, standardRowPoints(size.height(), 96)) << size.width();
        const Layout place = layoutOf(painter, target, size, 96, points, "  [Db/Bbm]", "  [-25]");
        EXPECT_LE(place.keyNameRight, size.width());
        const QRect keyBox(place.keyNameX, place.keysY, place.keyNameRight - place.keyNameX, place.rowHeight);
        EXPECT_EQ(differingPixels(target,
                                  reference(target, place.rowFont, place.keyNameX, place.keysY, "  [Db/Bbm]",
                                            qRgb(0, 255, 255)),
                                  keyBox),
                  0)
            << size.width();
        const QRect tuningBox(place.tuningX, place.notesY, place.tuningRight - place.tuningX,
                              place.rowHeight);
        EXPECT_EQ(differingPixels(target,
                                  reference(target, place.rowFont, place.tuningX, place.notesY, "  [-25]",
                                            qRgb(0, 0, 255)),
                                  tuningBox),
                  0)
            << size.width();
    }
}

TEST_F(DisplayPainterTest, BackPictureIsKeptUntilTheSizeChanges) {
    DisplayPainter painter;
    const DetectionResult result = resultWithChords({ChordScore(60, 0, 145)}, 0);
    QImage target = blankPicture(640, 480);
    paint(painter, playing(), result, target);
    // constBits() reads the address without detaching the image. The same address after another
    // drawing shows that the pixel buffer was kept and not allocated again.
    const uchar* first = painter.picture().constBits();
    EXPECT_EQ(painter.picture().size(), QSize(640, 480));
    paint(painter, playing(), result, target);
    EXPECT_EQ(painter.picture().constBits(), first);
    // The target must be an exact copy of the back picture, over the whole area and not just where
    // there is text.
    EXPECT_EQ(painter.picture(), target);

    QImage larger = blankPicture(800, 500);
    // One pass is enough here, since the target is compared with the back picture of that same
    // drawing and not with separately rendered glyphs.
    painter.drawResult(playing(), result, larger, larger.rect());
    EXPECT_EQ(painter.picture().size(), QSize(800, 500));
    EXPECT_EQ(painter.picture(), larger);
    EXPECT_EQ(painter.resolutionY(), 96);
}
