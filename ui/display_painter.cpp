// The steps of one paint, in the order they draw over each other.
#include "ui/display_painter.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/chord_map.h"
#include "run/block_fields.h"

namespace tonalyx {

namespace {

// Its width is the step from one note cell to the next. rowWidths and drawNoteRows both measure
// this text, and the fit test holds only while they agree.
constexpr const char* cellMeasureText = "B#  ";
// The widest play time: minutes and seconds of two digits each.
constexpr const char* widestPlayTimeText = "00:00.00";
// A tuning a semitone flat: wider than any tuning a recording has.
constexpr const char* tuningMeasureText = "  [-100]";
// Turns whole points into the keys that the font cache looks up by.
constexpr int32_t pointsKey = FontCache::unitsPerPoint;
// Sizes are looked for up to these.
constexpr int32_t largestRequiredWidth = 16384;
constexpr int32_t largestRequiredHeight = 4096;

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast. The rest loses its fraction towards zero: -2.7 gives -2.
int32_t truncateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Text drawn with its top left corner at (x, y), like a top-aligned text output.
void drawTopLeft(QPainter& painter, int32_t x, int32_t y, const QString& text, QRgb colour) {
    painter.setPen(QColor(colour));
    // drawText places the baseline at the given point, so the ascent is added to bring the top of
    // the text to y.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

const std::array<const char*, 12>& namesFor(bool useFlats) {
    return useFlats ? flatNames : sharpNames;
}

} // namespace

DisplayPainter::DisplayPainter() {
    // noteColours needs this table to turn a note index into a pitch class, so it is filled before
    // any paint.
    buildMidiReference(noteTable);
}

// Fixes the image's size, ratio and resolution first, since text measured while painting depends
// on all three, then composes the picture and copies it. An empty client area returns early and
// leaves the last picture in place.
void DisplayPainter::drawResult(const RunState& run, const DetectionResult& result, QPaintDevice& target,
                                const QRect& client) {
    const int32_t width = client.width();
    const int32_t height = client.height();
    if (width <= 0 || height <= 0)
        return;

    const qreal ratio = target.devicePixelRatioF();
    // The ratio is compared as well because a window moved to a screen with another scaling can
    // keep its logical size and still need a different number of pixels.
    if (backWidth != width || backHeight != height || backBitmap.isNull() ||
        backBitmap.devicePixelRatio() != ratio) {
        backWidth = width;
        backHeight = height;
        // The image is allocated in device pixels while painting goes on in logical ones: 800 by
        // 600 at a ratio of 1.5 takes 1200 by 900 pixels. Setting the ratio on the image makes the
        // painter scale between them.
        backBitmap = QImage(static_cast<int>(std::lround(width * ratio)),
                            static_cast<int>(std::lround(height * ratio)), QImage::Format_RGB32);
        backBitmap.setDevicePixelRatio(ratio);
    }
    resolutionXValue = target.logicalDpiX();
    resolutionYValue = target.logicalDpiY();
    // Point sizes map to pixels at the window's resolution, not the image's default.
    backBitmap.setDotsPerMeterX(static_cast<int>(std::lround(resolutionXValue / 0.0254)));
    // One inch is 0.0254 metres, so 96 dots per inch become 3780 dots per metre. This is set on
    // every paint because the resolution can change while the image is kept.
    backBitmap.setDotsPerMeterY(static_cast<int>(std::lround(resolutionYValue / 0.0254)));

    // The painter on the image lives inside this call and has ended by the time the image is read
    // for the copy below.
    paintPicture(run, result, width, height);

    QPainter screen(&target);
    screen.drawImage(client.topLeft(), backBitmap);
}

void DisplayPainter::repaintLast(QPaintDevice& target, const QRect& client) const {
    QPainter screen(&target);
    if (backBitmap.isNull()) {
        screen.fillRect(client, Qt::black);
        return;
    }
    screen.drawImage(client.topLeft(), backBitmap);
    // Parts of a grown window that the last picture does not cover stay black.
    const QRect covered(client.topLeft(), QSize(backWidth, backHeight));
    // With a picture 800 wide in a client area 1000 wide and equally high, this leaves one strip
    // of 200 on the right. The size used is the logical one kept from the last drawResult.
    const QRegion rest = QRegion(client).subtracted(QRegion(covered));
    for (const QRect& part : rest)
        screen.fillRect(part, Qt::black);
}

float DisplayPainter::pointsFor(int32_t height, int32_t resolutionY) {
    if (resolutionY <= 0)
        return 0.0f;
    // A height of 480 at 96 dots per inch is 5 inches or 360 points, of which 30 % is about 108.
    return static_cast<float>(height) / static_cast<float>(resolutionY) * 72.0f * 0.3f;
}

float DisplayPainter::scaleFor(float points) {
    return points > 200.0f ? 1.0f : points / 200.0f;
}

// Entry i belongs to candidate i, which drawChordRow relies on. Squaring widens the gap between
// candidates: scores 3 and 1 give squares 9 and 1 and shares of 90 and 10. Each share is
// truncated, so three equal scores give 33 each and the sum may stay below 100.
std::vector<int32_t> DisplayPainter::chordPercents(const ChordList& chords) {
    std::vector<int32_t> percents;
    int64_t total = 0;
    for (const ChordScore& candidate : chords)
        total += int64_t{candidate.score} * candidate.score;
    // A list whose squared scores sum to 0 has no shares.
    if (total == 0)
        return percents;
    percents.reserve(chords.size());
    for (const ChordScore& candidate : chords) {
        const int64_t square = int64_t{candidate.score} * candidate.score;
        percents.push_back(
            static_cast<int32_t>(static_cast<int64_t>(static_cast<float>(square) * 100.0f) / total));
    }
    return percents;
}

// The first candidate gets 200 points times scale, the others in proportion: 45 against a best of
// 90 at scale 0.5 gives 50 points. best must not be 0, which drawChordRow checks before calling.
int32_t DisplayPainter::chordFontKey(int32_t percent, int32_t best, float scale) {
    const float size = static_cast<float>(percent) * 200.0f / static_cast<float>(best) * scale;
    const int32_t points = truncateToInt32(size);
    // Far above the largest font every size gives the largest one.
    return points > 1000 ? 1000 * pointsKey : points * pointsKey;
}

int32_t DisplayPainter::rowFontKey(float points) {
    // An eighth of the points, but at least 16: 200 points give rows of 25, while 100 would give
    // 12.5 and are raised to 16.
    const int32_t rowPoints = truncateToInt32(std::max(16.0f, points * 0.125f));
    // As for the chords: far above the largest font every size gives the largest one.
    return rowPoints > 1000 ? 1000 * pointsKey : rowPoints * pointsKey;
}

DisplayPainter::RowWidths DisplayPainter::rowWidths(const QFontMetrics& metrics, bool keysWithMode) {
    RowWidths widths;
    widths.step = metrics.horizontalAdvance(QString::fromLatin1(cellMeasureText));
    widths.keysLabel = metrics.horizontalAdvance(QStringLiteral("Keys:"));
    widths.notesLabel = metrics.horizontalAdvance(QStringLiteral("Notes:"));
    // All twelve names are measured, not just the one shown, so the row font does not change size
    // when the detected key does.
    for (int32_t key = 0; key < 12; ++key)
        widths.keyName =
            std::max(widths.keyName,
                     metrics.horizontalAdvance(fromUtf8("  [" + keyNameText(key, keyUsesFlats(key)) + "]")));
    // Without keysWithMode the condition is false at once and these names are left out.
    for (int32_t tonic = 0; keysWithMode && tonic < 12; ++tonic)
        for (const bool minor : {false, true})
            widths.keyName =
                std::max(widths.keyName,
                         metrics.horizontalAdvance(fromUtf8("  [" + musicalKeyName({tonic, minor}) + "]")));
    widths.tuning = metrics.horizontalAdvance(QString::fromLatin1(tuningMeasureText));
    return widths;
}

// Repeats the x arithmetic of drawNoteRows without drawing; a change to the layout there must be
// made here too, or the fit test answers for another picture. With width 800 and a label of 50,
// left is 80 and g is 20, so the cells start at 130. With a label of 90, g is -20 and they start
// at 150.
int32_t DisplayPainter::rowsRight(const RowWidths& widths, int32_t width) {
    // Where the steps of a paint put the end of each row's last text.
    const int32_t left = width / 10;
    int32_t right = 0;
    for (const auto& [label, after] :
         {std::pair{widths.keysLabel, widths.keyName}, std::pair{widths.notesLabel, widths.tuning}}) {
        const int32_t g = left - label - 10;
        // The larger end of both rows counts: after the twelfth cell Keys is followed by the key
        // name and Notes by the tuning.
        right = std::max(right, (g >= 0 ? left : left + g) + label + 12 * widths.step + after);
    }
    return right;
}

// Tries heights and then widths one by one, because fonts and margins both change with the size
// being tried. The height comes first since the row font, and with it the width, depends on it. If
// no size fits, the search ends at its upper limit and returns that.
QSize DisplayPainter::requiredSize(int32_t resolution, qreal ratio) const {
    // Measured the way a paint measures: on an image of the window's resolution and ratio.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDevicePixelRatio(ratio);
    probe.setDotsPerMeterX(static_cast<int>(std::lround(resolution / 0.0254)));
    probe.setDotsPerMeterY(static_cast<int>(std::lround(resolution / 0.0254)));
    const QFontMetrics top(fontCache.lookup(20 * pointsKey), &probe);

    // Height: the play time and title line above the best chord at its full size, the
    // chord above the Notes row.
    int32_t height = 1;
    for (; height < largestRequiredHeight; ++height) {
        const float points = pointsFor(height, resolution);
        // Passing the same number as percent and best gives the key of the first candidate, the
        // largest one drawn.
        const QFontMetrics chord(fontCache.lookup(chordFontKey(100, 100, scaleFor(points))), &probe);
        const QFontMetrics rows(fontCache.lookup(rowFontKey(points)), &probe);
        const int32_t chordTop = (height - chord.height()) / 3;
        // Matches the placement in drawNoteRows, where two rows are stacked up from the bottom,
        // each taking its text height plus a tenth of the window height.
        const int32_t notesTop = height - 2 * (rows.height() + height / 10);
        if (height / 20 + top.height() <= chordTop && chordTop + chord.height() <= notesTop)
            break;
    }
    // Width: both rows with the widest key name and tuning at their own size.
    const RowWidths rows =
        rowWidths(QFontMetrics(fontCache.lookup(rowFontKey(pointsFor(height, resolution))), &probe));
    int32_t width = 1;
    // The left margin is a tenth of the width, so the right end moves as the width grows and is
    // computed anew for each one.
    while (width < largestRequiredWidth && rowsRight(rows, width) > width)
        ++width;
    return {width, height};
}

int32_t DisplayPainter::chordRed(int32_t percent, int32_t best) {
    // The first candidate is at full brightness, and a share of 45 against 90 gives 127. The clamp
    // covers a later candidate whose share is above the first one's.
    return std::clamp(percent * 255 / best, 0, 255);
}

// Whole hours are taken off and not shown, and seconds have no leading zero: 3725.5 seconds give
// "2:5.50". Without a sample rate the empty text tells drawPlayTime to draw nothing.
std::string DisplayPainter::playTimeText(uint32_t sample, int32_t sampleRate) {
    if (sampleRate <= 0)
        return {};
    double t = static_cast<double>(sample) / static_cast<double>(sampleRate);
    const int32_t hours = static_cast<int32_t>(t / 3600);
    t = t - hours * 3600;
    const int32_t minutes = static_cast<int32_t>(t / 60);
    t = t - minutes * 60;
    const int32_t seconds = static_cast<int32_t>(t);
    const int32_t milliseconds = static_cast<int32_t>((t - seconds) * 1000);
    const float shown = static_cast<float>(milliseconds) / 1000.0f + static_cast<float>(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%d:%.2f", minutes, static_cast<double>(shown));
    return text;
}

std::string DisplayPainter::titleLine(const std::string& text, bool paused) {
    return paused ? "(Paused) " + text : text;
}

std::string DisplayPainter::keyNameText(int32_t key, bool useFlats) {
    if (key < 0 || key > 11)
        return {};
    const auto& names = namesFor(useFlats);
    // The relative minor lies nine semitones above the major key, counted round the twelve names:
    // key 0 gives index 9, key 5 gives 14 % 12 = 2.
    return std::string(names[static_cast<std::size_t>(key)]) + "/" +
           names[static_cast<std::size_t>((key + 9) % 12)] + "m";
}

std::string DisplayPainter::shownKeyText(const DetectionResult& result, bool useFlats) {
    // A valid localKey takes precedence, and useFlats then has no influence on the name.
    if (result.localKey.valid())
        return musicalKeyName(result.localKey);
    return keyNameText(result.key, useFlats);
}

std::string DisplayPainter::tuningText(double tuning) {
    char text[32];
    // The tuning is a fraction of a semitone and is shown in whole cents, so -0.25 gives -25. The
    // leading spaces set it apart from the last cell.
    std::snprintf(text, sizeof text, "  [%d]", truncateToInt32(tuning * 100));
    return text;
}

std::string DisplayPainter::noteRowCells(bool useFlats) {
    std::string cells;
    for (const char* name : namesFor(useFlats)) {
        std::string cell(name);
        // Every name is brought to exactly cellWidth characters, because drawNoteRows cuts cell i
        // out of the joined text at i * cellWidth.
        cell.resize(cellWidth, ' ');
        cells += cell;
    }
    return cells;
}

// The detected key is always full cyan. Another key with half its score gets level 127, which is
// drawn as green 63 and blue 127 beside a fixed red of 31. With no key in 0..11 the whole row
// stays unlit.
std::array<QRgb, 12> DisplayPainter::keyColours(const DetectionResult& result) {
    std::array<QRgb, 12> colours;
    colours.fill(unlitColour);
    const int32_t key = result.key;
    if (key < 0 || key > 11)
        return colours;
    const std::size_t k = static_cast<std::size_t>(key);
    colours[k] = qRgb(0, 255, 255);
    const std::size_t count = std::min<std::size_t>(result.keyScores.size(), 12);
    // The other keys are lit relative to the detected key's score; a score of 0 there
    // (a silent block) leaves them unlit.
    const int64_t keyScore = k < count ? result.keyScores[k] : 0;
    if (keyScore == 0)
        return colours;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == k)
            continue;
        const int64_t v = std::max<int64_t>(result.keyScores[i], 0);
        // Negative scores were raised to 0 above, and the floor of 15 keeps a little blue in even
        // the weakest key.
        const int64_t level = std::max<int64_t>(v * 255 / keyScore, 15);
        colours[i] = qRgb(31, static_cast<int>((level / 2) % 256), static_cast<int>(level % 256));
    }
    return colours;
}

std::array<QRgb, 12> DisplayPainter::noteColours(const DetectionResult& result) const {
    std::array<QRgb, 12> colours;
    colours.fill(unlitColour);
    // Notes are lit relative to the strongest; a first weight of 0 leaves them unlit.
    if (result.notes.empty() || result.notes.front().weight == 0)
        return colours;
    const int64_t firstWeight = result.notes.front().weight;
    for (const FrequencyEntry& entry : result.notes) {
        // Entries that point outside the note table are passed over, since they have no pitch
        // class to light.
        if (entry.noteIndex < 0 || static_cast<std::size_t>(entry.noteIndex) >= noteTable.rows.size())
            continue;
        const int32_t pitchClass = noteTable.rows[static_cast<std::size_t>(entry.noteIndex)].pitchClass;
        if (pitchClass < 0 || pitchClass > 11)
            continue;
        // Widened to 64 bits before multiplying by 255 so that large weights cannot overflow. A
        // weight of 40 against a first weight of 80 gives 127.
        const int64_t level = std::max<int64_t>(int64_t{entry.weight} * 255 / firstWeight, 15);
        const int component = static_cast<int>(level % 256);
        // Notes of different octaves share one cell; the entry that comes later in the list sets
        // its colour.
        colours[static_cast<std::size_t>(pitchClass)] = qRgb(component, component, 0);
    }
    return colours;
}

void DisplayPainter::paintPicture(const RunState& run, const DetectionResult& result, int32_t width,
                                  int32_t height) {
    backBitmap.fill(Qt::black); // the whole picture starts black
    QPainter painter(&backBitmap);
    // Text drawn over an earlier step leaves what lies between its letters visible.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setBackground(Qt::black);

    // One spelling, taken from the detected key, serves the chords and the note rows, so the same
    // pitch has one name throughout the picture.
    const bool useFlats = keyUsesFlats(result.key);
    const float points = pointsFor(height, resolutionYValue);
    const float scale = scaleFor(points);

    drawChordRow(painter, result, useFlats, width, height, scale);
    // Must run before drawTitle, which needs the returned right end to keep the title clear of the
    // play time.
    const int32_t timeRight = drawPlayTime(painter, result, run.sampleRate, width, height);
    drawTitle(painter, run.paused, width, height, timeRight);
    drawNoteRows(painter, result, useFlats, width, height, points);
}

void DisplayPainter::drawChordRow(QPainter& painter, const DetectionResult& result, bool useFlats,
                                  int32_t width, int32_t height, float scale) const {
    const std::vector<int32_t> percents = chordPercents(result.chords);
    // Sizes and brightness are relative to the first candidate; without its share
    // nothing can be sized.
    if (percents.empty() || percents.front() == 0)
        return;
    const int32_t best = percents.front();
    int32_t x = width / 20;
    for (std::size_t i = 0; i < percents.size(); ++i) {
        const QString text = fromUtf8(chordName(result.chords[i].chord(), useFlats) + " ");
        painter.setFont(fontCache.lookup(chordFontKey(percents[i], best, scale)));
        const QFontMetrics metrics = painter.fontMetrics();
        const int32_t w = metrics.horizontalAdvance(text);
        const int32_t h = metrics.height();
        // A third of the free height goes above each name, worked out for its own font, so smaller
        // names start lower: in a height of 480, a text 150 high starts at 110 and one 60 high at
        // 140.
        const int32_t y = (height - h) / 3;
        // The first name that does not fit ends the row, even if a later, smaller one would. The
        // measured width includes the trailing space.
        if (x + w > width)
            break;
        drawTopLeft(painter, x, y, text, qRgb(chordRed(percents[i], best), 0, 0));
        x = x + w + 10;
        if (x > width)
            break;
    }
}

int32_t DisplayPainter::drawPlayTime(QPainter& painter, const DetectionResult& result, int32_t sampleRate,
                                     int32_t width, int32_t height) const {
    // The sample count is read only when the position is given in samples. Both early returns give
    // the left margin, so the title may then use the whole line.
    if (result.position.type != timeSamples)
        return width / 20;
    const std::string text = playTimeText(result.position.u.sample, sampleRate);
    if (text.empty())
        return width / 20;
    painter.setFont(fontCache.lookup(20 * pointsKey));
    drawTopLeft(painter, width / 20, height / 20, fromUtf8(text), qRgb(255, 255, 255));
    // The room of the widest play time, so that the title does not shift while time passes.
    const QFontMetrics metrics = painter.fontMetrics();
    // The larger of the two widths counts, so the title also keeps clear of a text that turns out
    // wider than the measuring one.
    return width / 20 + std::max(metrics.horizontalAdvance(fromUtf8(text)),
                                 metrics.horizontalAdvance(QString::fromLatin1(widestPlayTimeText)));
}

void DisplayPainter::drawTitle(QPainter& painter, bool paused, int32_t width, int32_t height,
                               int32_t timeRight) const {
    if (title.empty())
        return;
    QString text = fromUtf8(titleLine(title, paused));
    painter.setFont(fontCache.lookup(20 * pointsKey));
    const QFontMetrics metrics = painter.fontMetrics();
    // Right of the play time, two spaces apart; a longer title loses its middle.
    const int32_t room = width - width / 20 - (timeRight + metrics.horizontalAdvance(QStringLiteral("  ")));
    if (metrics.horizontalAdvance(text) > room) {
        // The pause marker is measured apart and only the title is shortened, so a paused run
        // stays recognisable however long the title is.
        const QString marker = paused ? fromUtf8(titleLine(std::string(), true)) : QString();
        const int32_t left = room - metrics.horizontalAdvance(marker);
        // With no room beyond the marker nothing is drawn, rather than a marker without a title.
        if (left <= 0)
            return;
        text = marker + metrics.elidedText(fromUtf8(title), Qt::ElideMiddle, left);
    }
    // Measured again because the text may have been shortened; the result ends at the right margin
    // of a twentieth of the width.
    const int32_t w = metrics.horizontalAdvance(text);
    drawTopLeft(painter, width - width / 20 - w, height / 20, text, qRgb(255, 255, 255));
}

void DisplayPainter::drawNoteRows(QPainter& painter, const DetectionResult& result, bool useFlats,
                                  int32_t width, int32_t height, float points) const {
    NoteRow keys;
    keys.label = "Keys:";
    keys.cells = noteRowCells(useFlats);
    keys.colours = keyColours(result);
    NoteRow notes;
    notes.label = "Notes:";
    notes.cells = keys.cells;
    notes.colours = noteColours(result);

    int32_t key = rowFontKey(points);
    painter.setFont(fontCache.lookup(key));
    // Rows too wide for the window come smaller, so that the key and the tuning are seen.
    const bool keysWithMode = result.localKey.valid();
    // Measures with the same choice of key names as will be drawn, and takes off a point at a time
    // until both rows fit. At the smallest font the loop ends whether they fit or not.
    while (rowsRight(rowWidths(painter.fontMetrics(), keysWithMode), width) > width &&
           key > fontCache.smallestKey()) {
        // Counts down from the size the cache really gave. A key far above the largest font would
        // otherwise be lowered many times with no change in the text.
        key = (fontCache.lookup(key).pointSize() - 1) * pointsKey;
        painter.setFont(fontCache.lookup(key));
    }
    const QFontMetrics metrics = painter.fontMetrics();
    const int32_t left = width / 10;
    const int32_t step = metrics.horizontalAdvance(QString::fromLatin1(cellMeasureText));

    int32_t bottom = height;
    // Keys is placed first, at the bottom. With a height of 400 and text 30 high, its top is 400 -
    // 30 - 40 = 330, and Notes then starts at 330 - 30 - 40 = 260.
    for (const NoteRow* row : {&keys, &notes}) {
        const QString label = QString::fromLatin1(row->label);
        const int32_t lw = metrics.horizontalAdvance(label);
        const int32_t ch = metrics.height();
        // Each row's top is the next row's bottom: Notes stands above Keys.
        const int32_t y = bottom - ch - height / 10;
        bottom = y;
        const int32_t g = left - lw - 10;
        // A label too wide for the left margin starts at the window's edge instead of outside it;
        // the cells below use the unclamped g, as rowsRight does.
        drawTopLeft(painter, std::max(g, 0), y, label, qRgb(255, 0, 0));
        int32_t x = (g >= 0 ? left : left + g) + lw;
        for (std::size_t i = 0; i < 12; ++i) {
            const QString cell = QString::fromLatin1(row->cells.data() + i * cellWidth, cellWidth);
            drawTopLeft(painter, x, y, cell, row->colours[i]);
            // Advances by the fixed step and not by the width of the cell just drawn, so cells
            // with short and long names stay evenly spaced.
            x = x + step;
        }
        // Without a detected key the brackets are left out. x now stands after the twelfth cell,
        // which is where rowsRight expects this text to begin.
        if (row == &keys && result.key >= 0 && result.key <= 11)
            drawTopLeft(painter, x, y, fromUtf8("  [" + shownKeyText(result, useFlats) + "]"),
                        qRgb(0, 255, 255));
        if (row == &notes)
            drawTopLeft(painter, x, y, fromUtf8(tuningText(result.tuning)), qRgb(0, 0, 255));
    }
}

} // namespace tonalyx
