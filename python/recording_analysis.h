// One recording analysed the way "tonalyx-cli -x FILE -rb -n [--improved] --lab" does it:
// a scan through the real run (parameter load, analyser, sinks), whose .lab text comes
// from the run's own LabWriter and whose results and provenance a ResultCollector keeps.
// Parameters named by the call are read from a parameter file in a private folder (only
// that file: the per-user store is never read), no parameters means the built-in values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/beat.h"
#include "engine/parameters.h"
#include "engine/reference/lab_annotations.h"
#include "python/result_collector.h"

namespace tonalyx {

struct RecordingAnalysis {
    std::string labText;              // as --lab writes it
    std::vector<LabSegment> segments; // the same lines, read back
    ResultColumns results;            // every result, in order
    ReportProvenance provenance;      // of the run, with the program version
    std::string conversion;           // how another format was converted; empty for a WAV file
    int32_t sampleRate = 0;
    int32_t hop = 0;
    int32_t blockLength = 0;
    bool beatsTracked = false; // asked for: beats holds the recording's beats
    BeatTrack beats;           // as --beats writes them (run/recording_beats)
};

// A recording in another format than 16- or 24-bit PCM WAV is converted first
// (run/recording_input). Raises TextException with the run's text when the run fails; displayName is the name
// the text gives the recording (the user's path, or "samples" for a converted array). withBeats:
// the beats and bars are tracked too, after the scan, on the same samples.
RecordingAnalysis analyseRecording(const std::string& wavePath, bool improved, const ParameterMap& parameters,
                                   const std::string& displayName, bool withBeats = false);

} // namespace tonalyx
