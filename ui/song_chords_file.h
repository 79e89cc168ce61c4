// A scanned song's chords saved as a file, from the "Detected Chords" window or, after
// it closed, from the main dialog: the chord chart (.txt), the .lab labels or a ChordPro
// file (.chordpro, .crd), chosen in the save dialog by its file type or the name's
// extension.
#pragma once

#include <QString>

#include <string>

#include "run/chord_chart.h"
#include "run/chordpro_writer.h"

class QWidget;

namespace tonalyx {

struct SongScanResult;

enum class ChordsFileType { Chart, Labels, ChordPro };

// The type a name's extension asks for; fallback for any other.
ChordsFileType chordsFileTypeOf(const QString& path, ChordsFileType fallback);

// The save dialog: gives the path (empty: cancelled) and the chosen type; a name
// without an extension gets the type's.
QString askWhereToSaveChords(QWidget* parent, const QString& suggested, ChordsFileType& type);

// The chart's head of the song: the title, the recording's key and the beats' tempo.
ChartHead songChartHead(const SongScanResult& song, const std::string& title);

// The text of the file; the ChordPro file's shapes come from shapes (the table where it
// has none).
std::string songChordsText(const SongScanResult& song, ChordsFileType type, const std::string& title,
                           const Transposition& transposition, const ChordShapeSource& shapes = {});

// Writes it beside the target and puts it in its place at the end, so that a failed
// save leaves an existing file as it was; false with the reason.
bool saveSongChords(const SongScanResult& song, ChordsFileType type, const std::string& title,
                    const Transposition& transposition, const QString& path, QString& reason);

} // namespace tonalyx
