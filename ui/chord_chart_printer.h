// The printed chord chart: the chart's text as "Save chords..." writes it, laid out on
// pages (its first line as the title, the lines up to the first empty one, such as the
// key, the tempo and the transposition, as its heading, the rest in a fixed-width font
// so that the chords stay over their places), then the diagrams of the chords used,
// guitar and piano, in rows. Pages follow as the text and the diagrams need them.
#pragma once

#include <QString>

#include <vector>

#include "ui/chord_diagram_painter.h"

class QPagedPaintDevice;

namespace tonalyx {

// False, with the reason, when the device cannot be painted on (a PDF file that cannot
// be written, a printer that refused).
bool printChordChart(QPagedPaintDevice& device, const QString& chart,
                     const std::vector<ChordDiagrams>& diagrams, QString& reason);

} // namespace tonalyx
