// Block sections of the trace. Every line is printed piece by piece straight into the
// stream, so tracing a block allocates nothing beyond the short chord names.
#include "run/trace_writer.h"

#include <string>

#include "engine/detection_result.h"
#include "engine/midi_reference.h"
#include "engine/parameter_loader.h"
#include "engine/reference/annotations.h"

namespace tonalyx {

// Takes off whole hours, minutes and seconds in turn and cuts the rest to milliseconds. Sample
// 163236150 at 44100 is 3701.5 seconds: 1 hour leaves 101.5, 1 minute leaves 41.5, and the result
// is 1:1:41.500.
TraceTime traceTimeOf(const MediaTime& position, int32_t sampleRate) {
    TraceTime time;
    if (position.type != timeSamples || sampleRate <= 0)
        return time;
    double t = static_cast<double>(position.u.sample) / sampleRate;
    time.hours = static_cast<int32_t>(t / 3600);
    t -= time.hours * 3600.0;
    time.minutes = static_cast<int32_t>(t / 60);
    t -= time.minutes * 60.0;
    time.seconds = static_cast<int32_t>(t);
    time.milliseconds = static_cast<int32_t>((t - time.seconds) * 1000);
    return time;
}

void writeTraceHeader(FILE* stream, const MediaTime& position, int32_t sampleRate, int32_t blockNumber,
                      double tuningOffset) {
    const TraceTime time = traceTimeOf(position, sampleRate);
    // The tuning arrives in semitones, so 0.15 is printed as 15 cents.
    std::fprintf(stream, "\nSample %d, time %d:%d:%d.%03d, block # %d (tuning %g cents)\n",
                 static_cast<int32_t>(position.u.sample), time.hours, time.minutes, time.seconds,
                 time.milliseconds, blockNumber, tuningOffset * 100);
}

// Any key outside 0 to 11 counts as none, which also keeps the name tables from being read out of
// range.
void writeKeyLine(FILE* stream, const DetectionResult& result) {
    if (result.key < 0 || result.key > 11)
        return;
    const bool flats = keyUsesFlats(result.key);
    // The score list may be shorter than the key index; the key is then shown with score 0.
    const int32_t keyScore =
        static_cast<size_t>(result.key) < result.keyScores.size() ? result.keyScores[result.key] : 0;
    std::fprintf(stream, "Key detected %s (%d)", flats ? flatNames[result.key] : sharpNames[result.key],
                 keyScore);
    std::fputs("\tKey weights: ", stream);
    // The weights carry flat names whatever the key, unlike the detected key before them, and stop
    // at twelve, however long the list is.
    for (size_t i = 0; i < result.keyScores.size() && i < 12; ++i)
        std::fprintf(stream, "%s=%d, ", flatNames[i], result.keyScores[i]);
    std::fputs("\n", stream);
}

void formatNoteLine(FILE* stream, const DetectionResult& result, const MidiReference& noteTable) {
    std::fputs("Notes: ", stream);
    for (const FrequencyEntry& entry : result.notes) {
        // Written as a negation so that an energy that is not a number is skipped as well.
        if (!(entry.energy > 0))
            continue;
        if (entry.noteIndex < 0 || static_cast<size_t>(entry.noteIndex) >= noteTable.rows.size())
            continue;
        const MidiNote& row = noteTable.rows[entry.noteIndex];
        // A row named C in octave 4 with note 60 and an entry weight of 35 reads "C4 (60 35), ".
        // The line end is left to the caller.
        std::fprintf(stream, "%s%d (%d %d), ", row.name.c_str(), row.octave, row.note, entry.weight);
    }
}

// Candidates with a score of zero or less are left out, so the brackets can be empty although the
// result has chords. Names are asked for without flats here, whereas the chord change line follows
// the key.
void formatChordLine(FILE* stream, const DetectionResult& result) {
    std::fputs("Chords:  [", stream);
    for (const ChordScore& candidate : result.chords) {
        if (candidate.score > 0)
            std::fprintf(stream, "%s (%d), ",
                         chordName(ChordValue{candidate.root, candidate.mask}, false).c_str(),
                         candidate.score);
    }
    std::fputs("]", stream);
}

// The grade of a block score as the score line names it.
static const char* gradeOf(double blockScore) {
    // The limit sits just under 1 so that a full score with a small rounding error still counts as
    // a hit. Exactly 0.5 is a miss.
    if (blockScore > 0.9999999)
        return "hit";
    if (blockScore > 0.5)
        return "close";
    return "miss";
}

void traceScorePoint(FILE* stream, const MediaTime& position, const DetectionResult& result,
                     int32_t currentScorePoint) {
    // A negative mean score or an annotated root of -1 marks a block without a score.
    if (stream == nullptr || result.meanScore < 0 || result.annotatedChord.root == -1)
        return;
    const std::string annotated = chordName(result.annotatedChord, false);
    std::fprintf(stream,
                 "==========  Current Score Point Chord:  %s  (@ sample %d / score point #%d at sample %d) "
                 "=======================\n",
                 annotated.c_str(), static_cast<int32_t>(position.u.sample), currentScorePoint,
                 result.annotatedSample);
    // Two decimals by truncation, not by rounding: 0.123456 reads 12.34.
    const int32_t percent = static_cast<int32_t>(result.meanScore * 10000);
    // The percentage comes from meanScore, while the grade and the last number come from
    // blockScore, so a high percentage can stand beside a miss. The padding keeps the decimals
    // right: 0.05078 becomes 507 and prints as 5.07.
    std::fprintf(stream, ">>>\tScore: %d.%02d%%  (%s, %s, %lf)\n", percent / 100, percent % 100,
                 annotated.c_str(), gradeOf(result.blockScore), result.blockScore);
}

void traceRevisedScorePoint(FILE* stream, int32_t index, const ScorePoint& point) {
    if (stream == nullptr)
        return;
    std::fprintf(stream, "\n>>>>REVISED SCORE POINT: score point %d, sample %d, chord %s, key [%s] %s", index,
                 point.sample, point.chordText.c_str(), point.keyText.c_str(), point.comment.c_str());
}

// Without a stream it returns before lastChord is touched, so chord changes are followed only
// while tracing.
void writeTraceSection(FILE* stream, const MediaTime& position, const DetectionResult& result,
                       int32_t sampleRate, double tuningOffset, const MidiReference& noteTable,
                       int32_t currentScorePoint, ChordValue& lastChord) {
    if (stream == nullptr)
        return;
    writeTraceHeader(stream, position, sampleRate, result.blockNumber, tuningOffset);
    std::fflush(stream);
    writeKeyLine(stream, result);

    // The chord change belongs to the notes text, which is printed after the candidate
    // line; decide it first so that the lines can go out in their order.
    bool changed = false;
    // Copied before lastChord is overwritten below, as the change line names both chords.
    ChordValue from = lastChord;
    ChordValue to;
    // A block without candidates leaves lastChord alone: C, nothing, C reports no change, and C,
    // nothing, G reports one from C to G. The first candidate counts as the detected chord
    // whatever its score, even when formatChordLine leaves it out.
    if (!result.chords.empty()) {
        const ChordScore& first = result.chords.front();
        to = ChordValue{first.root, first.mask};
        if (!(to == lastChord)) {
            changed = true;
            lastChord = to;
        }
        formatChordLine(stream, result);
    }

    // Ends the candidate line, or leaves an empty line in its place when the block has no
    // candidates.
    std::fputs("\n", stream);
    formatNoteLine(stream, result, noteTable);
    if (changed) {
        const bool flats = keyUsesFlats(result.key);
        std::fprintf(stream, "\n>>>>>>>>>>>>> CHORD CHANGE <<<<<<<<<<<  FROM %s to %s at sample [%d]",
                     chordName(from, flats).c_str(), chordName(to, flats).c_str(),
                     static_cast<int32_t>(position.u.sample));
    }
    std::fputs("\n", stream);

    traceScorePoint(stream, position, result, currentScorePoint);
    std::fflush(stream);
}

// The values come in the order the loader keeps them. The flush puts the whole dump in the file
// before the first block is traced.
void writeParameterDump(FILE* stream, const std::string& title, ParameterLoader& parameters) {
    if (stream == nullptr)
        return;
    std::fprintf(stream, "\nParameters: BEGIN %s\n", title.c_str());
    const std::string source = parameters.describeSource();
    std::fputs(source.c_str(), stream);
    for (const auto& [name, value] : parameters.values())
        std::fprintf(stream, "Parameter %s = %s\n", name.c_str(), formatParameterValue(value).c_str());
    std::fprintf(stream, "\nParameters: END %s\n", title.c_str());
    std::fflush(stream);
}

// The note table is built once here and then only read, for the note names of each traced block.
TraceWriter::TraceWriter() {
    buildMidiReference(noteTable);
}

void TraceWriter::runStarted(const RunShape& shape) {
    // The dump checks for a missing stream itself, but shape.parameters is dereferenced first, so
    // it must be set even when nothing is traced. The text after it is written directly and needs
    // the check below.
    writeParameterDump(out, "After Initialization", *shape.parameters);
    if (out == nullptr || shape.modeDescription.empty())
        return;
    std::fputs(shape.modeDescription.c_str(), out);
    std::fflush(out);
}

void TraceWriter::scorePointRevised(int32_t index, const ScorePoint& point) {
    traceRevisedScorePoint(out, index, point);
}

// Position, rate, tuning and score point all come from the result. Only lastChord carries over
// from block to block, so blocks must arrive in playing order for the change lines to make sense.
void TraceWriter::blockAnalysed(const DetectionResult& result) {
    writeTraceSection(out, result.position, result, result.sampleRate, result.tuning, noteTable,
                      result.scorePointIndex, lastChord);
}

} // namespace tonalyx
