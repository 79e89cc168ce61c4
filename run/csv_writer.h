// The block report as CSV: "#" comment lines, first the report's schema version
// ("# schema version: 1"), then the provenance (program, version, input file, sample
// rate, block length, parameter source, one line per parameter), then a header line and
// one line per analysed block: block number, sample, time, key and its score, tuning in
// cents, the five best chords (Harte label and score) and the seven strongest notes (name
// and weight), empty fields where a block has fewer; in the improved mode two more at the
// end, the key's tonic and mode (empty where no key sounds).
#pragma once

#include <cstdio>
#include <string>

#include "engine/midi_reference.h"
#include "run/report_provenance.h"
#include "run/result_sink.h"

namespace tonalyx {

class CsvWriter final : public ResultSink {
public:
    static constexpr int32_t chordColumns = 5;
    static constexpr int32_t noteColumns = 7;

    // Neither is owned. provenance holds the version and the input file; the rest is
    // gathered when the run starts.
    CsvWriter(FILE* stream, ReportProvenance provenance);

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // false when the file lost text.
    bool finish();

private:
    void writeHead();

    FILE* out;
    ReportProvenance origin;
    MidiReference noteTable;
    bool started = false;
    bool keysWithMode = false; // the improved mode's rows end with the key's tonic and mode
};

// One CSV field: as it is, or quoted (RFC 4180) when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

} // namespace tonalyx
