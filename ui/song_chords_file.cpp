// The save dialog's file types and the three texts of a song's chords.
#include "ui/song_chords_file.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include "run/beat_grid.h"
#include "run/song_scan.h"

namespace tonalyx {

namespace {

// Asks where to save a scanned song's chords and writes them there. askWhereToSaveChords settles
// the path and the type, which the caller then hands to saveSongChords; that function has
// songChordsText build the whole text in memory before the file is opened. The name's extension
// decides the type first, and the dialog's filter counts only where the extension is not a known
// one.
QString tr(const char* text) {
    return QCoreApplication::translate("SongChordsFile", text);
}

} // namespace

ChordsFileType chordsFileTypeOf(const QString& path, ChordsFileType fallback) {
    // The suffix is what follows the last dot, in lower case: "Song.LAB" gives Labels, while
    // "take.2" has the suffix "2" and gets the fallback.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("lab"))
        return ChordsFileType::Labels;
    if (suffix == QLatin1String("chordpro") || suffix == QLatin1String("crd"))
        return ChordsFileType::ChordPro;
    if (suffix == QLatin1String("txt"))
        return ChordsFileType::Chart;
    return fallback;
}

QString askWhereToSaveChords(QWidget* parent, const QString& suggested, ChordsFileType& type) {
    const QString chart = tr("Chord chart (*.txt)");
    const QString labels = tr("Chord labels (*.lab)");
    const QString chordPro = tr("ChordPro (*.chordpro *.crd)");
    // Goes in as the preselected filter and comes back as the one chosen, so it can be compared
    // with the same translated strings below.
    QString filter = chart;
    QString path = QFileDialog::getSaveFileName(parent, tr("Save chords"), suggested,
                                                chart + ";;" + labels + ";;" + chordPro, &filter);
    const ChordsFileType chosen = filter == labels     ? ChordsFileType::Labels
                                  : filter == chordPro ? ChordsFileType::ChordPro
                                                       : ChordsFileType::Chart;
    type = chordsFileTypeOf(path, chosen);
    // Only a name with no suffix gets one; "song.v2" keeps its name and is written in the filter's
    // type.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += type == ChordsFileType::Labels     ? QStringLiteral(".lab")
                : type == ChordsFileType::ChordPro ? QStringLiteral(".chordpro")
                                                   : QStringLiteral(".txt");
    return path;
}

ChartHead songChartHead(const SongScanResult& song, const std::string& title) {
    return ChartHead{title, song.recordingKey, beatTempo(song.beats)};
}

std::string songChordsText(const SongScanResult& song, ChordsFileType type, const std::string& title,
                           const Transposition& transposition, const ChordShapeSource& shapes) {
    switch (type) {
    case ChordsFileType::Labels:
        // The labels go out as the scan stored them: title, transposition and shapes have no
        // effect on this type.
        return song.lab;
    case ChordsFileType::ChordPro:
        return chordProText(song.chords, song.beats, songChartHead(song, title), transposition, shapes);
    case ChordsFileType::Chart:
        break;
    }
    return chordChartText(song.chords, song.beats, songChartHead(song, title), transposition);
}

bool saveSongChords(const SongScanResult& song, ChordsFileType type, const std::string& title,
                    const Transposition& transposition, const QString& path, QString& reason) {
    if (!song.errorText.empty()) {
        reason = QString::fromStdString(song.errorText);
        return false;
    }
    const QByteArray text = QByteArray::fromStdString(songChordsText(song, type, title, transposition));
    QSaveFile file(path);
    // The steps stop at the first failure, and without commit the target is not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace tonalyx
