// Block scores against the point in force: where the annotated chord ranks among the
// block's candidates, and the running mean over the scored blocks.
#include "engine/reference/annotation_scorer.h"

#include "engine/detection_result.h"
#include "engine/reference/lab_annotations.h"
#include "engine/session_state.h"

namespace tonalyx {

// Held by reference, so the ParameterValues must outlive the scorer, and values changed later take
// effect from the next block scored.
AnnotationScorer::AnnotationScorer(const ParameterValues& parameters) : parameters(parameters) {}

// The reset comes before the read because readAnnotationPoints returns early on a missing file
// without clearing the vector, which would leave the previous points in force.
bool AnnotationScorer::readFile(const std::filesystem::path& path) {
    scorePoints.clear();
    currentScorePoint = -1;
    scoreCount = 0.0;
    scoreSum = 0.0;
    lastScore = -1.0;
    return readAnnotationPoints(path.string(), scorePoints);
}

bool AnnotationScorer::readLabFile(const std::filesystem::path& path, int32_t sampleRate, bool strict,
                                   std::vector<std::string>& warnings) {
    scorePoints.clear();
    currentScorePoint = -1;
    scoreCount = 0.0;
    scoreSum = 0.0;
    lastScore = -1.0;
    std::vector<LabSegment> segments;
    if (!readLabSegments(path.string(), segments))
        return false;
    labScorePoints(segments, path.string(), sampleRate, strict, scorePoints, warnings);
    return true;
}

bool AnnotationScorer::score(DetectionResult& result, int32_t blockLength) {
    // Nothing of an earlier block may stay in a result that is used again.
    result.annotatedChord = ChordValue{};
    result.annotatedSample = -1;
    result.scorePointIndex = -1;
    result.blockScore = -1.0;
    result.meanScore = 0.0;
    if (scorePoints.empty())
        return false;
    // With a block at sample 0 of length 16384 at 44100 Hz and a window parameter of 100, the
    // window is 44 * 100 = 4400. Points at 1000 and 50000 then give index 0, as 16384 + 4400 is
    // below 50000.
    const int32_t i = findScorePoint(scorePoints, blockLength, result.sampleRate, parameters,
                                     static_cast<int32_t>(result.position.u.sample));
    // currentScorePoint stays as it was, so coming back to the same point later is not reported as
    // a change.
    if (i < 0)
        return false;
    const ScorePoint& point = scorePoints[static_cast<size_t>(i)];
    const bool revised = i != currentScorePoint;
    currentScorePoint = i;
    result.annotatedChord = point.chord;
    result.annotatedSample = point.sample;
    result.scorePointIndex = i;
    // The running sums and lastScore are untouched here, and the result keeps blockScore -1 and
    // meanScore 0.
    if (point.chord.root < 0)
        return revised;

    double blockScore = 0.0;
    const ChordList& chords = result.chords;
    // The front score is the divisor below, so it must be positive; otherwise the block still
    // counts, with score 0.
    if (!chords.empty() && chords.front().score > 0) {
        for (const ChordScore& candidate : chords) {
            if (candidate.root == point.chord.root && candidate.mask == point.chord.mask) {
                // A front score of 80 and a matching candidate at 60 give 0.75; an annotated chord
                // absent from the list gives 0.
                const double r =
                    static_cast<double>(candidate.score) / static_cast<double>(chords.front().score);
                if (r > 0)
                    blockScore = r;
                break;
            }
        }
    }
    scoreCount += 1.0;
    scoreSum += blockScore;
    result.blockScore = blockScore;
    result.meanScore = scoreSum / scoreCount;
    lastScore = blockScore;
    return revised;
}

} // namespace tonalyx
