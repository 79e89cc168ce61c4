// The steps of one paint, in the order they draw over each other.
#include "ui/display_painter.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/wave_player.h"
#include "engine/chord_map.h"

namespace {

constexpr const char* cellMeasureText = "B#  ";
constexpr int32_t pointsKey = FontCache::unitsPerPoint;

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
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

const std::array<const char*, 12>& namesFor(bool useFlats) {
    return useFlats ? flatNames : sharpNames;
}

} // namespace

DisplayPainter::DisplayPainter() {
    buildMidiReference(noteTable);
}

DisplayPainter::RunState DisplayPainter::readRunState(WAVEPLAYER& player) {
    RunState run;
    run.paused = player.isPaused();
    run.sampleRate = player.detector.sampleRate;
    return run;
}

void DisplayPainter::drawResult(WAVEPLAYER& player, const DetectionResult& result, QPaintDevice& target,
                                const QRect& client) {
    drawResult(readRunState(player), result, target, client);
}

void DisplayPainter::drawResult(const RunState& run, const DetectionResult& result, QPaintDevice& target,
                                const QRect& client) {
    const int32_t width = client.width();
    const int32_t height = client.height();
    if (width <= 0 || height <= 0)
        return;

    const qreal ratio = target.devicePixelRatioF();
    if (backWidth != width || backHeight != height || backBitmap.isNull() ||
        backBitmap.devicePixelRatio() != ratio) {
        backWidth = width;
        backHeight = height;
        backBitmap = QImage(static_cast<int>(std::lround(width * ratio)),
                            static_cast<int>(std::lround(height * ratio)), QImage::Format_RGB32);
        backBitmap.setDevicePixelRatio(ratio);
    }
    resolutionXValue = target.logicalDpiX();
    resolutionYValue = target.logicalDpiY();
    // Point sizes map to pixels at the window's resolution, not the image's default.
    backBitmap.setDotsPerMeterX(static_cast<int>(std::lround(resolutionXValue / 0.0254)));
    backBitmap.setDotsPerMeterY(static_cast<int>(std::lround(resolutionYValue / 0.0254)));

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
    const QRegion rest = QRegion(client).subtracted(QRegion(covered));
    for (const QRect& part : rest)
        screen.fillRect(part, Qt::black);
}

void DisplayPainter::paintPicture(const RunState& run, const DetectionResult& result, int32_t width,
                                  int32_t height) {
    QPainter painter(&backBitmap);
    painter.fillRect(QRect(0, 0, width, height), Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setBackground(Qt::black);

    const bool useFlats = keyUsesFlats(result.key);
    const float points = static_cast<float>(height) / static_cast<float>(resolutionYValue) * 72.0f * 0.3f;
    const float scale = points > 200.0f ? 1.0f : points / 200.0f;

    drawChordRow(painter, result, useFlats, width, height, scale);
    drawPlayTime(painter, result, run.sampleRate, width, height);
    drawTitle(painter, run.paused, width, height);
    drawNoteRows(painter, result, useFlats, width, height, points);
}

void DisplayPainter::drawChordRow(QPainter& painter, const DetectionResult& result, bool useFlats,
                                  int32_t width, int32_t height, float scale) const {
    const std::size_t count = result.chords.size();
    if (count == 0)
        return;
    std::array<int64_t, ChordList::capacity> squares{};
    int64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int64_t score = result.chords[i].score;
        squares[i] = score * score;
        total += squares[i];
    }
    // A list whose squared scores sum to 0 has no shares to show.
    if (total == 0)
        return;
    std::array<int32_t, ChordList::capacity> percents{};
    for (std::size_t i = 0; i < count; ++i)
        percents[i] =
            static_cast<int32_t>(static_cast<int64_t>(static_cast<float>(squares[i]) * 100.0f) / total);
    const int32_t best = percents[0];
    // Sizes and brightness are relative to the first candidate; without its share
    // nothing can be sized.
    if (best == 0)
        return;

    int32_t x = width / 20;
    for (std::size_t i = 0; i < count; ++i) {
        const CHORDSCORE& candidate = result.chords[i];
        const QString text = fromUtf8(ChordName(candidate.chord(), useFlats) + " ");
        const float size = static_cast<float>(percents[i]) * 200.0f / static_cast<float>(best) * scale;
        painter.setFont(fontCache.lookup(truncateToInt32(size) * pointsKey));
        const QFontMetrics metrics = painter.fontMetrics();
        const int32_t w = metrics.horizontalAdvance(text);
        const int32_t h = metrics.height();
        const int32_t y = (height - h) / 3;
        if (x + w > width)
            break;
        const int32_t red = std::clamp(percents[i] * 255 / best, 0, 255);
        drawTopLeft(painter, x, y, text, qRgb(red, 0, 0));
        x = x + w + 10;
        if (x > width)
            break;
    }
}

void DisplayPainter::drawPlayTime(QPainter& painter, const DetectionResult& result, int32_t sampleRate,
                                  int32_t width, int32_t height) const {
    if (result.position.wType != TIME_SAMPLES || sampleRate <= 0)
        return;
    double t = static_cast<double>(result.position.u.sample) / static_cast<double>(sampleRate);
    const int32_t hours = static_cast<int32_t>(t / 3600);
    t = t - hours * 3600;
    const int32_t minutes = static_cast<int32_t>(t / 60);
    t = t - minutes * 60;
    const int32_t seconds = static_cast<int32_t>(t);
    const int32_t milliseconds = static_cast<int32_t>((t - seconds) * 1000);
    char text[64];
    std::snprintf(
        text, sizeof text, "%d:%.2f", minutes,
        static_cast<double>(static_cast<float>(milliseconds) / 1000.0f + static_cast<float>(seconds)));
    painter.setFont(fontCache.lookup(20 * pointsKey));
    drawTopLeft(painter, width / 20, height / 20, QString::fromLatin1(text), qRgb(255, 255, 255));
}

void DisplayPainter::drawTitle(QPainter& painter, bool paused, int32_t width, int32_t height) const {
    if (title.empty())
        return;
    const QString text = fromUtf8(paused ? "(Paused) " + title : title);
    painter.setFont(fontCache.lookup(20 * pointsKey));
    const int32_t w = painter.fontMetrics().horizontalAdvance(text);
    drawTopLeft(painter, width - width / 20 - w, height / 20, text, qRgb(255, 255, 255));
}

void DisplayPainter::drawNoteRows(QPainter& painter, const DetectionResult& result, bool useFlats,
                                  int32_t width, int32_t height, float points) const {
    const auto& names = namesFor(useFlats);
    NoteRow keys;
    NoteRow notes;
    keys.label = "Keys:";
    notes.label = "Notes:";
    for (NoteRow* row : {&keys, &notes}) {
        row->colours.fill(qRgb(31, 31, 31));
        for (const char* name : names) {
            std::string cell(name);
            cell.resize(NoteRow::cellWidth, ' ');
            row->cells += cell;
        }
    }

    const int32_t key = result.key;
    const bool hasKey = key >= 0 && key < 12;
    if (hasKey) {
        keys.colours[static_cast<std::size_t>(key)] = qRgb(0, 255, 255);
        const std::size_t scoreCount = std::min<std::size_t>(result.keyScores.size(), 12);
        // The other keys are lit relative to the detected key's score; a score of 0
        // there (a silent block) leaves them unlit.
        const int64_t keyScore =
            static_cast<std::size_t>(key) < scoreCount ? result.keyScores[static_cast<std::size_t>(key)] : 0;
        if (keyScore != 0) {
            for (std::size_t i = 0; i < scoreCount; ++i) {
                if (i == static_cast<std::size_t>(key))
                    continue;
                const int64_t v = std::max<int64_t>(result.keyScores[i], 0);
                const int64_t level = std::max<int64_t>(v * 255 / keyScore, 15);
                keys.colours[i] =
                    qRgb(0x1F, static_cast<int>((level / 2) % 256), static_cast<int>(level % 256));
            }
        }
    }

    // Notes are lit relative to the strongest; a first weight of 0 leaves them unlit.
    if (!result.notes.empty() && result.notes.front().weight != 0) {
        const int64_t firstWeight = result.notes.front().weight;
        for (const FREQENTRY& entry : result.notes) {
            if (entry.noteIndex < 0 || static_cast<std::size_t>(entry.noteIndex) >= noteTable.rows.size())
                continue;
            const int32_t pitchClass = noteTable.rows[static_cast<std::size_t>(entry.noteIndex)].pitchClass;
            if (pitchClass < 0 || pitchClass > 11)
                continue;
            const int64_t level = std::max<int64_t>(int64_t{entry.weight} * 255 / firstWeight, 15);
            const int component = static_cast<int>(((level % 256) + 256) % 256);
            notes.colours[static_cast<std::size_t>(pitchClass)] = qRgb(component, component, 0);
        }
    }

    const float rowPoints = std::max(16.0f, points * 0.125f);
    painter.setFont(fontCache.lookup(truncateToInt32(rowPoints) * pointsKey));
    const QFontMetrics metrics = painter.fontMetrics();
    const int32_t left = width / 10;
    const int32_t step = metrics.horizontalAdvance(QString::fromLatin1(cellMeasureText));

    int32_t bottom = height;
    for (const NoteRow* row : {&keys, &notes}) {
        const QString label = QString::fromLatin1(row->label);
        const int32_t lw = metrics.horizontalAdvance(label);
        const int32_t ch = metrics.height();
        const int32_t y = bottom - ch - height / 10;
        bottom = y;
        const int32_t g = left - lw - 10;
        drawTopLeft(painter, std::max(g, 0), y, label, qRgb(255, 0, 0));
        int32_t x = (g >= 0 ? left : left + g) + lw;
        for (std::size_t i = 0; i < 12; ++i) {
            const QString cell =
                QString::fromLatin1(row->cells.data() + i * NoteRow::cellWidth, NoteRow::cellWidth);
            drawTopLeft(painter, x, y, cell, row->colours[i]);
            x = x + step;
        }
        if (row == &keys && hasKey) {
            const std::string name = std::string(names[static_cast<std::size_t>(key)]) + "/" +
                                     names[static_cast<std::size_t>((key + 9) % 12)] + "m";
            drawTopLeft(painter, x, y, fromUtf8("  [" + name + "]"), qRgb(0, 255, 255));
        }
        if (row == &notes) {
            char text[32];
            std::snprintf(text, sizeof text, "  [%d]", truncateToInt32(result.tuning * 100));
            drawTopLeft(painter, x, y, QString::fromLatin1(text), qRgb(0, 0, 255));
        }
    }
}
