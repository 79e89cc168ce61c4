// Drawing the guitar grid, the keys and a chord's pair of diagrams.
#include "ui/chord_diagram_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tonalyx {

namespace {

// Divides the keyboard's width, so it has to agree with the range from lowestShown to highestShown
// that paintPianoDiagram() walks.
constexpr int32_t whiteKeysShown = 14; // two octaves from C

// Measures in the painter's units: column and row are the spacings of strings and frets, markerY
// is the middle of the x and o signs, and labelRight is where the fret label ends.
struct GuitarGrid {
    double left, top, column, row;
    double markerY, markerSize, labelRight;
};

// The one source of the grid's geometry: lines and dots both come from here, so they stay aligned.
// In an area of 100 by 100 the grid starts at 22 from the left and 14 from the top, and the
// remaining 72 by 83 is divided into columns and rows.
GuitarGrid gridIn(const QRectF& area) {
    GuitarGrid grid;
    const double markers = area.height() * 0.14;
    const double label = area.width() * 0.22;
    const double right = area.width() * 0.06;
    grid.left = area.left() + label;
    grid.top = area.top() + markers;
    grid.column = (area.width() - label - right) / (GuitarFingering::strings - 1);
    grid.row = (area.height() - markers - area.height() * 0.03) / GuitarFingering::diagramFrets;
    grid.markerY = area.top() + markers * 0.45;
    grid.markerSize = std::min(grid.column * 0.55, markers * 0.7);
    grid.labelRight = grid.left - grid.column * 0.45;
    return grid;
}

// Counts white keys from lowestShown; a black key gets the number of the white key below it. An
// offset of 15 gives 15 / 12 * 7 = 7 plus inOctave[3] = 1, so 8. The table expects lowestShown to
// be a C, and notes must not lie below it, because the division rounds towards zero.
int32_t whiteIndex(int32_t note) {
    static constexpr int32_t inOctave[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    const int32_t offset = note - PianoVoicing::lowestShown;
    return offset / 12 * 7 + inOctave[mod12(offset)];
}

QFont fontOfHeight(double pixels, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    // Qt needs a pixel size above zero, so tiny areas still get 6.
    font.setPixelSize(std::max(6, static_cast<int>(pixels)));
    font.setBold(bold);
    return font;
}

} // namespace

DiagramColours DiagramColours::window() {
    // The colours are given by position, so their order here must follow the members of
    // DiagramColours; the same holds for paper().
    return {QColor(16, 16, 16),  QColor(200, 200, 200), QColor(255, 255, 255), QColor(0, 0, 0),
            QColor(255, 64, 64), QColor(225, 225, 225), QColor(24, 24, 24)};
}

DiagramColours DiagramColours::paper() {
    return {QColor(255, 255, 255), QColor(0, 0, 0),       QColor(0, 0, 0), QColor(255, 255, 255),
            QColor(220, 40, 40),   QColor(255, 255, 255), QColor(0, 0, 0)};
}

// The guitar grip is for the chord as shown, which is what the hand plays behind the capo, while
// the piano gets the chord moved by the capo, as it has none.
ChordDiagrams chordDiagramsFor(const ChordValue& shown, int32_t key, const Transposition& transposition) {
    ChordDiagrams diagrams;
    diagrams.name = shownChordName(shown, key);
    diagrams.guitar = guitarFingering(shown);
    diagrams.capo = transposition.capo;
    const ChordValue sounding = transposedChord(shown, transposition.capo);
    diagrams.piano = pianoVoicing(sounding);
    // pianoName is filled only when a capo makes the two chords differ and the chord has a root;
    // otherwise it stays empty and paintChordDiagrams() writes no piano caption.
    if (transposition.capo != 0 && shown.root >= 0)
        diagrams.pianoName = shownChordName(sounding, transposedKey(key, transposition.capo));
    return diagrams;
}

QPointF guitarDotCentre(const QRectF& area, const GuitarFingering& grip, int32_t string, int32_t fret) {
    const GuitarGrid grid = gridIn(area);
    // The half row puts the dot between two fret lines. With baseFret 5, fret 7 lies 2.5 rows
    // below the top. Only frets from baseFret upwards land inside the grid.
    return {grid.left + string * grid.column, grid.top + (fret - grip.baseFret + 0.5) * grid.row};
}

QRectF pianoKeyRect(const QRectF& area, int32_t note) {
    const double white = area.width() / whiteKeysShown;
    const int32_t index = whiteIndex(note);
    if (!isBlackKey(note))
        return {area.left() + index * white, area.top(), white, area.height()};
    // A black key sits over the line after the white key below it.
    const double width = white * 0.6;
    // Centred on the border between two white keys. In an area 140 wide a white key takes 10 and a
    // black one 6, so the black key after the first white one runs from 7 to 13.
    return {area.left() + (index + 1) * white - width / 2, area.top(), width, area.height() * 0.62};
}

// Draws the grid first, then the signs above it, then the barre and the dots, so that the dots
// cover the lines. A chord without a grip keeps its empty grid.
void paintGuitarDiagram(QPainter& painter, const QRectF& area, const GuitarFingering& grip,
                        const DiagramColours& colours) {
    const GuitarGrid grid = gridIn(area);
    const double right = grid.left + grid.column * (GuitarFingering::strings - 1);
    const double bottom = grid.top + grid.row * GuitarFingering::diagramFrets;
    // Line width follows the grid's size but stays at least one unit, so small diagrams keep
    // visible lines.
    const double line = std::max(1.0, grid.column / 14);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.ink, line));
    for (int32_t s = 0; s < GuitarFingering::strings; ++s)
        painter.drawLine(QPointF(grid.left + s * grid.column, grid.top),
                         QPointF(grid.left + s * grid.column, bottom));
    for (int32_t f = 0; f <= GuitarFingering::diagramFrets; ++f)
        painter.drawLine(QPointF(grid.left, grid.top + f * grid.row),
                         QPointF(right, grid.top + f * grid.row));
    // From the first fret on, a thick bar stands for the nut; higher up, a label such as "5fr"
    // names the fret of the top row.
    if (grip.baseFret == 1) {
        painter.fillRect(
            QRectF(grid.left - line / 2, grid.top - line * 3, right - grid.left + line, line * 3.5),
            colours.ink);
    } else {
        painter.setFont(fontOfHeight(grid.row * 0.6, false));
        const QString label = QString::number(grip.baseFret) + QStringLiteral("fr");
        painter.drawText(QRectF(area.left(), grid.top, grid.labelRight - area.left(), grid.row),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    if (!grip.found()) {
        // This early way out has to undo the save() above as well.
        painter.restore();
        return;
    }

    // x over a muted string, o over an open one.
    const double half = grid.markerSize / 2;
    for (int32_t s = 0; s < GuitarFingering::strings; ++s) {
        const double x = grid.left + s * grid.column;
        const int32_t fret = grip.frets[static_cast<size_t>(s)];
        painter.setPen(QPen(colours.ink, line * 1.3));
        // Without a brush the circle of an open string stays hollow.
        painter.setBrush(Qt::NoBrush);
        if (fret == GuitarFingering::muted) {
            painter.drawLine(QPointF(x - half, grid.markerY - half), QPointF(x + half, grid.markerY + half));
            painter.drawLine(QPointF(x - half, grid.markerY + half), QPointF(x + half, grid.markerY - half));
        } else if (fret == 0) {
            painter.drawEllipse(QPointF(x, grid.markerY), half, half);
        }
    }

    // Based on the smaller spacing: a dot is at most 0.76 of it across, so neighbouring dots do
    // not touch.
    const double radius = std::min(grid.column, grid.row) * 0.38;
    const QFont numbers = fontOfHeight(radius * 1.4, true);
    painter.setFont(numbers);
    // Writes the finger into a dot, unless the dot is too small to hold a figure or no finger is
    // given. It leaves the text pen set, so callers restore the dot's pen before drawing the next
    // shape.
    const auto number = [&](QPointF centre, int32_t finger) {
        if (radius < 4 || finger <= 0)
            return;
        painter.setPen(colours.dotText);
        painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2),
                         Qt::AlignCenter, QString::number(finger));
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.dot);
    // The barre is one rounded bar reaching a radius beyond its two end strings, with a single
    // number in the middle. barreFrom must not be greater than barreTo, or the width would come
    // out wrong.
    if (grip.barreFret > 0) {
        const QPointF from = guitarDotCentre(area, grip, grip.barreFrom, grip.barreFret);
        const QPointF to = guitarDotCentre(area, grip, grip.barreTo, grip.barreFret);
        painter.drawRoundedRect(
            QRectF(from.x() - radius, from.y() - radius, to.x() - from.x() + radius * 2, radius * 2), radius,
            radius);
        number(QPointF((from.x() + to.x()) / 2, from.y()), grip.barreFinger);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.dot);
    }
    for (int32_t s = 0; s < GuitarFingering::strings; ++s) {
        const int32_t fret = grip.frets[static_cast<size_t>(s)];
        const int32_t finger = grip.fingers[static_cast<size_t>(s)];
        // Open strings get no dot, and strings held by the barre's finger are already covered by
        // the bar. Other fingers on higher frets still get their own dots.
        if (fret <= 0 || (grip.barreFret > 0 && finger == grip.barreFinger))
            continue;
        const QPointF centre = guitarDotCentre(area, grip, s, fret);
        painter.drawEllipse(centre, radius, radius);
        number(centre, finger);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.dot);
    }
    painter.restore();
}

void paintPianoDiagram(QPainter& painter, const QRectF& area, const PianoVoicing& voicing,
                       const DiagramColours& colours) {
    painter.save();
    // Key edges are upright and level, so they are sharper without smoothing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double line = std::max(1.0, area.width() / 300);
    painter.setPen(QPen(colours.blackKey, line));
    // White keys are painted in full first; the black keys overlap them and must come in a second
    // pass, or the next white key would cover half of each.
    for (int32_t note = PianoVoicing::lowestShown; note <= PianoVoicing::highestShown; ++note)
        if (!isBlackKey(note)) {
            painter.setBrush(voicing.lit(note) ? colours.lit : colours.whiteKey);
            painter.drawRect(pianoKeyRect(area, note));
        }
    for (int32_t note = PianoVoicing::lowestShown; note <= PianoVoicing::highestShown; ++note)
        if (isBlackKey(note)) {
            painter.setBrush(voicing.lit(note) ? colours.lit : colours.blackKey);
            painter.drawRect(pianoKeyRect(area, note));
        }
    painter.restore();
}

void paintChordDiagrams(QPainter& painter, const QRectF& area, const ChordDiagrams& diagrams,
                        const QString& caption, const DiagramColours& colours) {
    // The heading takes 17 % of the height but at least 12 units, and the diagrams share the rest.
    const double heading = std::max(12.0, area.height() * 0.17);
    const QRectF body(area.left(), area.top() + heading, area.width(), area.height() - heading);
    painter.save();
    QString title = QString::fromStdString(diagrams.name);
    // The capo is named only beside a grip, as it says nothing to a reader of the keys alone.
    if (diagrams.capo > 0 && diagrams.guitar.found())
        title += QStringLiteral("  (capo %1)").arg(diagrams.capo);
    const QFont headingFont = fontOfHeight(heading * 0.75, true);
    painter.setFont(headingFont);
    painter.setPen(colours.ink);
    QRectF line(area.left(), area.top(), area.width(), heading);
    if (!caption.isEmpty()) {
        painter.setFont(fontOfHeight(heading * 0.6, false));
        // Measured with the small caption font just set, including a space, so that the chord's
        // name starts clear of the caption.
        const double width = QFontMetricsF(painter.font()).horizontalAdvance(caption + QLatin1Char(' '));
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, caption);
        line.setLeft(line.left() + width);
        painter.setFont(headingFont);
    }
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, title);

    // In an area of 200 by 100 the body is 83 high: the guitar gets min(66.4, 80) = 66.4, the gap
    // 8 and the piano 125.6. The keys are then min(58.1, 37.7) = 37.7 high and centred in the
    // body.
    const double guitarWidth = std::min(body.height() * 0.8, body.width() * 0.4);
    paintGuitarDiagram(painter, QRectF(body.left(), body.top(), guitarWidth, body.height()), diagrams.guitar,
                       colours);
    const double gap = body.width() * 0.04;
    const double pianoWidth = body.width() - guitarWidth - gap;
    const double pianoHeight = std::min(body.height() * 0.7, pianoWidth * 0.3);
    const QRectF keys(body.left() + guitarWidth + gap, body.top() + (body.height() - pianoHeight) / 2,
                      pianoWidth, pianoHeight);
    if (!diagrams.pianoName.empty()) {
        painter.setFont(fontOfHeight(heading * 0.55, false));
        painter.setPen(colours.ink);
        // The name sits in a strip directly above the keys, within the space that centring them
        // leaves free.
        const double nameHeight = heading * 0.7;
        painter.drawText(QRectF(keys.left(), keys.top() - nameHeight, keys.width(), nameHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Piano: %1").arg(QString::fromStdString(diagrams.pianoName)));
    }
    if (pianoWidth > 0)
        paintPianoDiagram(painter, keys, diagrams.piano, colours);
    // Gives the caller back its font and pen, so several chords can be painted in a row with one
    // painter.
    painter.restore();
}

} // namespace tonalyx
