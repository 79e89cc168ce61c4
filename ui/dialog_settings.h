// The main dialog's persisted settings: the chosen file, the Tools Folder and the
// detection window's geometry, at the top level of QSettings("Velmora", "Tonalyx").
// A store that cannot be read, or whose file does not parse, is neither read nor
// written, so that what it holds is never lost.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace tonalyx {

class DialogSettings {
public:
    // Reads the stored values; false, with nothing read, when the store cannot be read
    // or parsed.
    bool load();
    // Writes the values through to the store one by one; false when the store cannot
    // be read, when the file or the folder did not reach it, or when the last
    // geometry value written did not.
    bool save() const;

    // WaveLastPlayed. After a load: unset when no usable text was stored, empty when the
    // stored path names no file. Saved only when set and not empty.
    std::optional<std::string> wavPath;
    // ToolsFolder. A load sets it only from a stored text that is not empty.
    QString toolsFolder;
    // ImprovedDetection: the main dialog's "Improved detection" check box (0 or 1).
    bool improvedDetection = false;
    // Geometry values above it are read as it.
    static constexpr int32_t largestGeometryValue = 16384;

    // DetectWindowWidth/Height and DetectWindowLeft/Top: -1 when not stored, and both
    // of a pair -1 when either is out of range; at most largestGeometryValue. Saved by
    // pairs, only when in range.
    int32_t detectWindowWidth = -1;
    int32_t detectWindowHeight = -1;
    int32_t detectWindowLeft = -1;
    int32_t detectWindowTop = -1;
};

// What the user chose for the "Detected Chords" window and the recent files, in the
// same store. Each change is written through at once; a value out of range reads as
// its default.
class ViewSettings {
public:
    static constexpr int32_t recentFileCount = 10;

    // False, with the defaults kept, when the store cannot be read or parsed.
    bool load();
    bool save() const;

    bool showTimeline = true;   // ShowChordTimeline
    bool showDiagrams = false;  // ShowChordDiagrams
    int32_t transpose = 0;      // Transpose, -11..11
    int32_t capo = 0;           // Capo, 0..11
    int32_t speed = 100;        // SpeedPercent, 50..150: the sound's speed
    int32_t pitch = 0;          // PitchSemitones, -12..12: the sound's pitch
    bool showSpeedBar = false;  // ShowSpeedBar: the speed and pitch bar below the picture
    QStringList recentFiles;    // RecentFiles, newest first, at most recentFileCount
    bool stayOpenAtEnd = false; // StayOpenAtEnd: the window waits at the end of a song

    // Puts path first in the list (once), dropping the oldest beyond the count.
    void addRecentFile(const QString& path);
};

} // namespace tonalyx
