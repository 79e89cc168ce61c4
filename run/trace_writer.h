// The human-readable trace of a run: one section per analysed block (position and
// time, key and key scores, chord candidates, strongest notes, chord changes) and the
// score-point lines of a scored run. Lines end in "\n" and go straight to a FILE*;
// each block is flushed as a whole so that a reader of the file sees whole blocks.
// TraceWriter is the sink that writes them for a run; the free functions are its
// pieces, one per line kind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/wave_format.h"
#include "engine/chord_map.h"
#include "engine/midi_reference.h"
#include "run/result_sink.h"

namespace tonalyx {

class DetectionResult;
class ParameterLoader;
struct ScorePoint;

// Play time of a sample position, split the way the header line shows it.
struct TraceTime {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;
};

// Time of a timeSamples position at the sample rate; other positions (and a rate that
// is not positive) give 0:0:0.000.
TraceTime traceTimeOf(const MediaTime& position, int32_t sampleRate);

// "\nSample %d, time h:m:s.mmm, block # %d (tuning %g cents)\n", tuning in semitones.
void writeTraceHeader(FILE* stream, const MediaTime& position, int32_t sampleRate, int32_t blockNumber,
                      double tuningOffset);

// The key line; nothing when the result has no key.
void writeKeyLine(FILE* stream, const DetectionResult& result);

// The notes text: "Notes: " and every note with energy, with the note table's names.
void formatNoteLine(FILE* stream, const DetectionResult& result, const MidiReference& noteTable);

// The candidate line "Chords:  [...]" without a line end.
void formatChordLine(FILE* stream, const DetectionResult& result);

// The two score-point lines of a scored block; nothing for an unscored one.
void traceScorePoint(FILE* stream, const MediaTime& position, const DetectionResult& result,
                     int32_t currentScorePoint);

// The revised-score-point line, written during the analysis when the point in force
// changes. It has no line end: the block section that follows starts with one.
void traceRevisedScorePoint(FILE* stream, int32_t index, const ScorePoint& point);

// The whole block section. lastChord is the chord of the last traced block that had
// candidates; it is updated when this block's detected chord differs from it.
void writeTraceSection(FILE* stream, const MediaTime& position, const DetectionResult& result,
                       int32_t sampleRate, double tuningOffset, const MidiReference& noteTable,
                       int32_t currentScorePoint, ChordValue& lastChord);

// The parameter block: "Parameters: BEGIN <title>", the source line, one line per
// gathered value, "Parameters: END <title>".
void writeParameterDump(FILE* stream, const std::string& title, ParameterLoader& parameters);

// The trace of one run as a sink: the parameter dump after the set-up, the revised
// score point lines, and one section per block. Without a stream it writes nothing.
class TraceWriter final : public ResultSink {
public:
    TraceWriter();

    // Not owned; null: no trace.
    void setStream(FILE* stream) { out = stream; }
    FILE* stream() const { return out; }

    // The parameter dump, then the lines naming a mode other than the default and its
    // settings.
    void runStarted(const RunShape& shape) override;
    void scorePointRevised(int32_t index, const ScorePoint& point) override;
    void blockAnalysed(const DetectionResult& result) override;

    // The chord of the last traced block that had candidates.
    const ChordValue& lastTracedChord() const { return lastChord; }

private:
    FILE* out = nullptr;
    MidiReference noteTable;
    ChordValue lastChord;
};

} // namespace tonalyx
