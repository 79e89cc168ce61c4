// Draws one detection result into the "Detected Chords" window: the ranked chord
// names sized and lit by their scores, the play time, the title with its pause
// marker (shortened in the middle where it would reach the play time), and the Keys
// and Notes rows with the key name and the tuning in cents.
// The picture is composed in an off-screen image that is kept until the window
// size changes, and copied to the window in one transfer. The rows come in a smaller
// font when the window is too narrow for them.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/detection_result.h"
#include "engine/midi_reference.h"
#include "ui/font_cache.h"

class QFontMetrics;
class QPaintDevice;
class QPainter;

namespace tonalyx {

class DisplayPainter {
public:
    // What one paint needs to know of the run besides the result.
    struct RunState {
        bool paused = false;
        int32_t sampleRate = 0;
    };

    DisplayPainter();

    // Paints the result off-screen and copies it to target at the client rectangle's
    // top left. The target's logical resolution decides how point sizes map to pixels.
    void drawResult(const RunState& run, const DetectionResult& result, QPaintDevice& target,
                    const QRect& client);

    // Copies the last picture again (a paint with no new result keeps it on screen).
    void repaintLast(QPaintDevice& target, const QRect& client) const;

    // The smallest client size at which everything is drawn at its own size and nothing
    // covers anything: the top line above the best chord, the chord above the note rows,
    // and the rows with the widest key name and a tuning of -100 cents inside the window.
    // A narrower window gets the rows in a smaller font.
    QSize requiredSize(int32_t resolution, qreal ratio) const;

    void setTitle(const std::string& text) { title = text; }
    const std::string& titleText() const { return title; }

    // The numbers and texts of a paint, as the steps compute them.
    // P: 30 % of the window height in points.
    static float pointsFor(int32_t height, int32_t resolutionY);
    // M: 1 above 200 points, else P / 200.
    static float scaleFor(float points);
    // Shares of the candidates in percent of the summed squared scores; empty when
    // that sum is 0.
    static std::vector<int32_t> chordPercents(const ChordList& chords);
    // Font key of a candidate: its share relative to the best one, scaled.
    static int32_t chordFontKey(int32_t percent, int32_t best, float scale);
    static int32_t chordRed(int32_t percent, int32_t best);
    // Font key of the note rows: max(16, P / 8) points, for any P.
    static int32_t rowFontKey(float points);
    // "m:s.ss" with hours dropped; empty without a sample rate.
    static std::string playTimeText(uint32_t sample, int32_t sampleRate);
    static std::string titleLine(const std::string& title, bool paused);
    // Major key and its relative minor, such as "C/Am".
    static std::string keyNameText(int32_t key, bool useFlats);
    // The key the result shows: the improved mode's with its mode ("A minor"), else the
    // major key and its relative minor; "" for none.
    static std::string shownKeyText(const DetectionResult& result, bool useFlats);
    static std::string tuningText(double tuning);
    // The 48 characters of a note row: twelve names padded to four characters.
    static std::string noteRowCells(bool useFlats);
    // Colours of the Keys and Notes rows.
    static std::array<QRgb, 12> keyColours(const DetectionResult& result);
    std::array<QRgb, 12> noteColours(const DetectionResult& result) const;

    const QImage& picture() const { return backBitmap; }
    int32_t resolutionX() const { return resolutionXValue; }
    int32_t resolutionY() const { return resolutionYValue; }
    const FontCache& fonts() const { return fontCache; }

    static constexpr int32_t cellWidth = 4;
    static constexpr QRgb unlitColour = 0xFF1F1F1F; // RGB(31, 31, 31)

private:
    // One row of twelve pitch-class cells, built afresh for every paint.
    struct NoteRow {
        std::array<QRgb, 12> colours{};
        std::string cells; // 12 cells of cellWidth characters
        const char* label = "";
    };

    // What the rows' layout needs of one font: the cell step, the labels, the widest key
    // name and the tuning's measure.
    struct RowWidths {
        int32_t step = 0;
        int32_t keysLabel = 0;
        int32_t notesLabel = 0;
        int32_t keyName = 0;
        int32_t tuning = 0;
    };
    // keysWithMode: the key names with their mode are measured too.
    static RowWidths rowWidths(const QFontMetrics& metrics, bool keysWithMode = false);
    // Right end of the rows' last texts in a window of that width.
    static int32_t rowsRight(const RowWidths& widths, int32_t width);

    void paintPicture(const RunState& run, const DetectionResult& result, int32_t width, int32_t height);
    void drawChordRow(QPainter& painter, const DetectionResult& result, bool useFlats, int32_t width,
                      int32_t height, float scale) const;
    // Gives the right end of the room the play time takes (the left margin without one).
    int32_t drawPlayTime(QPainter& painter, const DetectionResult& result, int32_t sampleRate, int32_t width,
                         int32_t height) const;
    void drawTitle(QPainter& painter, bool paused, int32_t width, int32_t height, int32_t timeRight) const;
    void drawNoteRows(QPainter& painter, const DetectionResult& result, bool useFlats, int32_t width,
                      int32_t height, float points) const;

    FontCache fontCache;
    int32_t backWidth = -1;
    int32_t backHeight = -1;
    QImage backBitmap;
    int32_t resolutionXValue = 0;
    int32_t resolutionYValue = 0;
    MidiReference noteTable;
    std::string title;
};

} // namespace tonalyx
