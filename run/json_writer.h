// The block report as one JSON object: "schemaVersion" (reportSchemaVersion),
// "provenance" (program, version, input file, sample rate, block length, parameter source
// and values), "blocks", one object per analysed block (block number, sample, time, key,
// tuning, chords with scores, notes with weights; in the improved mode also "localKey",
// the key with its mode) and "segments", the .lab file's stretches with a confidence each
// (the mean chordMargin of their blocks; null for "N"). docs/tonalyx-report.schema.json
// describes it. The object is closed by finish(). Synced to beats, the segments are the
// beat spans of run/beat_sync, each with the confidence of the stretch it took its chord from.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/midi_reference.h"
#include "run/lab_writer.h"
#include "run/report_provenance.h"
#include "run/result_sink.h"

namespace tonalyx {

class JsonWriter final : public ResultSink {
public:
    // The stream is not owned. provenance holds the version and the input file; the rest
    // is gathered when the run starts. wavePath is read at the end, as the .lab writer
    // reads it, for where the last segment ends.
    // beatSynced: the segments one per beat span, as the synced .lab writer has them.
    JsonWriter(FILE* stream, ReportProvenance provenance, std::filesystem::path wavePath,
               bool beatSynced = false);

    // The beats a synced report cuts its segments at; given before finish.
    void setBeats(BeatTrack track) { segments.setBeats(std::move(track)); }

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // Closes the blocks array, writes the segments and closes the object; false when the
    // file lost text.
    bool finish();

private:
    void writeProvenance();
    // An object of names and values, as the provenance's members are indented.
    void writeValues(const ParameterMap& values);
    void writeSegments();

    FILE* out;
    ReportProvenance origin;
    MidiReference noteTable;
    LabWriter segments;          // without a stream: the .lab stretches alone
    std::vector<double> margins; // chordMargin of every block, in order
    bool started = false;
    bool anyBlock = false;
    bool keysWithMode = false; // the improved mode's runs name the key with its mode
};

// The text as a JSON string, quotes included.
std::string jsonString(const std::string& text);

} // namespace tonalyx
