// Laying the chart and its diagrams out on pages.
#include "ui/chord_chart_printer.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace tonalyx {

namespace {

// Millimetres in the device's pixels.
double millimetres(const QPagedPaintDevice& device, double mm) {
    // The vertical resolution serves for widths as well. At 300 dots per inch, 54 mm gives 54 *
    // 300 / 25.4, about 638 pixels.
    return mm * device.logicalDpiY() / 25.4;
}

// Sizes are in points, so the print has the same size at any device resolution.
QFont pointFont(const QFont& base, double points, bool bold) {
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// A cursor moving down the pages: y is the top of the free space in device pixels, and 0 means
// that the page is still empty. The page size is read once, so it must not change during the
// printing.
class PageWriter {
public:
    PageWriter(QPagedPaintDevice& device, QPainter& painter)
        : device(device), painter(painter), width(device.width()), height(device.height()) {}

    // Room for height h below the last line: a new page when the page has none left.
    void needRoom(double h) {
        // The test for y > 0 keeps an item taller than a page from leaving an empty page before
        // it.
        if (y > 0 && y + h > height) {
            device.newPage();
            y = 0;
        }
    }

    void line(const QString& text, const QFont& font, double spaceBefore = 0) {
        painter.setFont(font);
        // Measured for the device, since screen metrics would not match its resolution.
        const QFontMetricsF metrics(font, &device);
        needRoom(spaceBefore + metrics.height());
        // Must follow needRoom(), which may have set y to 0; at the top of a page the space is
        // dropped.
        y += y > 0 ? spaceBefore : 0;
        // drawText() takes the baseline, hence the added ascent.
        painter.drawText(QPointF(0, y + metrics.ascent()), text);
        y += metrics.lineSpacing();
    }

    QPagedPaintDevice& device;
    QPainter& painter;
    double width;
    double height;
    double y = 0;
};

} // namespace

bool printChordChart(QPagedPaintDevice& device, const QString& chart,
                     const std::vector<ChordDiagrams>& diagrams, QString& reason) {
    QPainter painter;
    if (!painter.begin(&device)) {
        reason = QStringLiteral("the printer or the file could not be opened");
        return false;
    }
    PageWriter page(device, painter);
    painter.setPen(Qt::black);
    const QFont text(QStringLiteral("Tahoma"));
    QFont fixed(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);

    // Title, heading, then the chart's lines as they are.
    QStringList lines = chart.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    // One index runs through title, heading and body. The empty line that ends the heading is not
    // skipped, so it opens the body as a gap.
    qsizetype i = 0;
    if (i < lines.size())
        page.line(lines[i++], pointFont(text, 18, true));
    for (; i < lines.size() && !lines[i].isEmpty(); ++i)
        page.line(lines[i], pointFont(text, 11, false));
    // The widest line decides the size, so that no chord falls off the page.
    QFont body = pointFont(fixed, 10, false);
    double widest = 0;
    for (qsizetype j = i; j < lines.size(); ++j)
        widest = std::max(widest, QFontMetricsF(body, &device).horizontalAdvance(lines[j]));
    // One size for the whole body keeps chords aligned with the lines below them. With a page 2000
    // pixels wide and a widest line of 2500, 10 points become 8; the size does not go below 5.
    if (widest > page.width)
        body.setPointSizeF(std::max(5.0, 10 * page.width / widest));
    for (bool first = true; i < lines.size(); ++i, first = false)
        page.line(lines[i], body, first ? millimetres(device, 2) : 0);

    // The diagrams, in as many columns as the page holds.
    if (!diagrams.empty()) {
        page.line(QStringLiteral("Chords"), pointFont(text, 13, true), millimetres(device, 8));
        const double gap = millimetres(device, 6);
        const double cellWidth = std::min(millimetres(device, 54), page.width);
        const double cellHeight = cellWidth * chordDiagramsAspect;
        // A row of n cells has n - 1 gaps, so one gap is added to the width before dividing. A
        // page 180 mm wide gives 186 / 60, so 3 columns; one of 170 mm gives 2.
        const int columns = std::max(1, static_cast<int>((page.width + gap) / (cellWidth + gap)));
        const DiagramColours colours = DiagramColours::paper();
        page.y += millimetres(device, 2);
        for (size_t d = 0; d < diagrams.size(); d += static_cast<size_t>(columns)) {
            // Asks for the whole row before any cell is placed, because a new page changes page.y.
            page.needRoom(cellHeight);
            for (size_t c = 0; c < static_cast<size_t>(columns) && d + c < diagrams.size(); ++c) {
                const QRectF cell(static_cast<double>(c) * (cellWidth + gap), page.y, cellWidth, cellHeight);
                paintChordDiagrams(painter, cell, diagrams[d + c], QString(), colours);
            }
            page.y += cellHeight + gap;
        }
    }
    // Finishing the output can fail even after all drawing calls, so success is reported only
    // after this.
    if (!painter.end()) {
        reason = QStringLiteral("the pages could not be finished");
        return false;
    }
    return true;
}

} // namespace tonalyx
