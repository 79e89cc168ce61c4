// Draws one detection result into the "Detected Chords" window: the ranked chord
// names sized and lit by their scores, the play time, the title with its pause
// marker, and the Keys and Notes rows with the key name and the tuning in cents.
// The picture is composed in an off-screen image that is kept until the window
// size changes, and copied to the window in one transfer.
#pragma once

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <string>

#include "engine/detection_result.h"
#include "engine/midi_reference.h"
#include "ui/font_cache.h"

class QPaintDevice;
class WAVEPLAYER;

class DisplayPainter {
public:
    // What one paint reads from the run besides the result.
    struct RunState {
        bool paused = false;
        int32_t sampleRate = 0;
    };

    DisplayPainter();

    // Reads the pause flag (under the player's lock) and the detector's sample rate.
    static RunState readRunState(WAVEPLAYER& player);

    // Paints the result off-screen and copies it to target at the client rectangle's
    // top left. The target's logical resolution decides how point sizes map to pixels.
    void drawResult(WAVEPLAYER& player, const DetectionResult& result, QPaintDevice& target,
                    const QRect& client);
    void drawResult(const RunState& run, const DetectionResult& result, QPaintDevice& target,
                    const QRect& client);

    // Copies the last picture again (a paint with no new result keeps it on screen).
    void repaintLast(QPaintDevice& target, const QRect& client) const;

    void setTitle(const std::string& text) { title = text; }
    const std::string& titleText() const { return title; }

    const QImage& picture() const { return backBitmap; }
    int32_t resolutionX() const { return resolutionXValue; }
    int32_t resolutionY() const { return resolutionYValue; }
    const FontCache& fonts() const { return fontCache; }

private:
    struct NoteRow {
        static constexpr int32_t cellWidth = 4;
        std::array<QRgb, 12> colours{};
        std::string cells; // 12 cells of cellWidth characters
        const char* label = "";
    };

    void paintPicture(const RunState& run, const DetectionResult& result, int32_t width, int32_t height);
    void drawChordRow(class QPainter& painter, const DetectionResult& result, bool useFlats, int32_t width,
                      int32_t height, float scale) const;
    void drawPlayTime(QPainter& painter, const DetectionResult& result, int32_t sampleRate, int32_t width,
                      int32_t height) const;
    void drawTitle(QPainter& painter, bool paused, int32_t width, int32_t height) const;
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
