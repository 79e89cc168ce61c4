// The shape of one run, told to every sink once, when the run starts: the format of the
// recording, the block length the run reads, the hop between two results, the mode that
// analyses, and where its parameters came from. The analyser decides the block length
// and the hop; this is the one copy of them that everything after the engine reads.
#pragma once

#include <cstdint>
#include <string>

#include "core/wave_format.h"
#include "engine/analyser.h"
#include "engine/parameters.h"

namespace tonalyx {

class ParameterLoader;

struct RunShape {
    WaveFormat format{};
    int32_t blockLength = 0; // frames of each block read
    int32_t hop = 0;         // frames between two results (the block length in the default mode)
    AnalysisMode mode = AnalysisMode::Default;
    std::string modeDescription; // the trace's lines for the mode; empty in the default mode
    ImprovedValues improved;     // the improved mode's values in force; defaults in the default mode
    ParameterLoader* parameters = nullptr; // the load in force: its source and values; not owned

    int32_t sampleRate() const { return static_cast<int32_t>(format.samplesPerSec); }

    // The shape of a run of format whose analyser is set up; improved: the session's
    // improved values (kept in the improved mode only).
    static RunShape of(const WaveFormat& format, const Analyser& analyser, const ImprovedValues& improved,
                       ParameterLoader* parameters);
};

} // namespace tonalyx
