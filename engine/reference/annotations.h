// Chord annotation files (".cho"): the score points read from them, the reader with its
// line grammar, and the look-up of the point in force a short window after a block.
// The AnnotationScorer (engine/reference/annotation_scorer.h) keeps the points and the score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/chord_map.h"
#include "engine/parameters.h"

namespace tonalyx {

// The chord in force from one sample frame on, as one annotation line gave it.
struct ScorePoint {
    int32_t sample = 0;
    ChordValue chord;
    std::string chordText;
    std::string keyText;
    std::string comment;
};

// Sample of the record that closes every list read from a file.
inline constexpr int32_t terminalSample = 2147483647;

// Characters one read takes at most; the rest of a longer line is read as the next line.
inline constexpr size_t annotationReadLimit = 1997;

// How one annotation line reads.
enum class AnnotationLineKind {
    Skip,       // empty or comment: go on with the next line
    ScorePoint, // '[' line with sample, chord text, key text and comment filled in
    BadSample,  // '[' not followed by a number
    End,        // the reading ends here
};

// Reads one line (without its line end) into point; the chord value is not looked up here.
AnnotationLineKind parseAnnotationLine(const std::string& line, ScorePoint& point);

// Index of the score point in force for the block that starts at the sample field, or -1.
// The look-ahead window is (rate / 1000) x the integer part of the window-size parameter.
int32_t findScorePoint(const std::vector<ScorePoint>& points, int32_t blockLength, int32_t sampleRate,
                       const ParameterValues& parameters, int32_t sample);

// findScorePoint with the window size given directly (in frames).
int32_t findScorePointWithin(const std::vector<ScorePoint>& points, int32_t blockLength, int32_t window,
                             int32_t sample);

// Reads an annotation file into points (replacing them). False, points unchanged, when the
// file cannot be opened. Raises MultimediaException 25 for an invalid sample, chord or minor key,
// keeping the points read before the failing line.
bool readAnnotationPoints(const std::string& path, std::vector<ScorePoint>& points);

} // namespace tonalyx
