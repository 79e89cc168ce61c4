// The block report as one JSON object: "provenance" (program, version, input file,
// sample rate, block length, parameter source and values) and "blocks", one object per
// analysed block (block number, sample, time, key, tuning, chords with scores, notes
// with weights; in the improved mode also "localKey", the key with its mode). The object
// is closed by finish().
#pragma once

#include <cstdio>
#include <string>

#include "engine/midi_reference.h"
#include "run/report_provenance.h"
#include "run/result_sink.h"

namespace tonalyx {

class JsonWriter final : public ResultSink {
public:
    // Neither is owned. provenance holds the version and the input file; the rest is
    // gathered when the run starts.
    JsonWriter(FILE* stream, ReportProvenance provenance);

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // Closes the blocks array and the object; false when the file lost text.
    bool finish();

private:
    void writeProvenance();
    // An object of names and values, as the provenance's members are indented.
    void writeValues(const ParameterMap& values);

    FILE* out;
    ReportProvenance origin;
    MidiReference noteTable;
    bool started = false;
    bool anyBlock = false;
    bool keysWithMode = false; // the improved mode's runs name the key with its mode
};

// The text as a JSON string, quotes included.
std::string jsonString(const std::string& text);

} // namespace tonalyx
