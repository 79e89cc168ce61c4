// Scoring of analysed blocks against a chord annotation: an observer of results,
// outside the analysis stages. It holds the score points read from the annotation
// file, the point in force, and the running count and sum of block scores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/reference/annotations.h"

namespace tonalyx {

class DetectionResult;
struct SessionState;

class AnnotationScorer {
public:
    // The parameters give the look-ahead window; not owned.
    explicit AnnotationScorer(const ParameterValues& parameters);

    // Restarts the score and reads the points (replacing them). False, no points, when the
    // file cannot be opened; MultimediaException 25 for an invalid line (points read before
    // it are kept).
    bool readFile(const std::filesystem::path& path);

    // The same for a .lab file of a recording at sampleRate (engine/reference/lab_annotations.h):
    // labels outside the chord types add warnings, or fail when strict.
    bool readLabFile(const std::filesystem::path& path, int32_t sampleRate, bool strict,
                     std::vector<std::string>& warnings);

    // Scores the block against the point in force a short window after it and fills in the
    // result's annotation fields (annotatedChord, annotatedSample, scorePointIndex,
    // blockScore, meanScore), each starting from its default for every block, so that a
    // result used again keeps nothing of an earlier one; the result gives the position and
    // the sample rate. A block
    // without a point in force, or whose point holds no chord (a .lab file's "N" and
    // skipped labels), is not counted. True when
    // the point in force changed with this block (the run traces the revised point).
    bool score(DetectionResult& result, int32_t blockLength);

    const std::vector<ScorePoint>& points() const { return scorePoints; }
    int32_t currentIndex() const { return currentScorePoint; }
    double count() const { return scoreCount; }
    double sum() const { return scoreSum; }
    double lastBlockScore() const { return lastScore; }

private:
    const ParameterValues& parameters;
    std::vector<ScorePoint> scorePoints;
    int32_t currentScorePoint = -1;
    double scoreCount = 0.0;
    double scoreSum = 0.0;
    double lastScore = -1.0;
};

} // namespace tonalyx
