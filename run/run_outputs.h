// The reports of one run in one place: a .lab, JSON and CSV writer, the key and key .lab
// writers for each stream given and the recall sink of an evaluation, created and added to the run; after the
// run their last texts, the closing of their files, the first report that lost text and the recall. The
// command line's single run and each job of a batch assemble their reports here. A run that
// asks for beats (a beats report, or the .lab and JSON synced to beats) has them tracked
// here after the run, on the recording's samples (run/recording_beats); no other run does.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/chord_recall.h"
#include "run/report_provenance.h"

namespace tonalyx {

class AnalysisRun;
class CsvWriter;
class JsonWriter;
class KeyLabWriter;
class KeyWriter;
class LabWriter;
class RecallSink;

// Where one report goes: its stream (null: no such report), the file's name that the
// error text gives, and what closes the file after the report's last text (false when
// text was lost; none: nothing to close).
struct ReportTarget {
    FILE* stream = nullptr;
    std::string path;
    std::function<bool()> close;
};

class RunOutputs {
public:
    struct Targets {
        ReportTarget lab;
        ReportTarget json;
        ReportTarget csv;
        std::string evalReference; // the .lab the run's chords are evaluated against; "" none
        ReportTarget key{};        // the recording's key (the improved mode)
        ReportTarget keyLab{};     // its local keys
        ReportTarget beats{};      // the recording's beats (run/beat_file)
        bool beatSync = false;     // the .lab and JSON segments one chord per beat
    };

    // Adds to the run, in the order .lab, JSON, CSV, key, key .lab, recall, a sink for each
    // target given.
    // waveFile is the run's wave file, whose length ends the last chord. The run and the
    // streams are not owned; the run must not start before this object is made.
    RunOutputs(AnalysisRun& run, const std::string& waveFile, Targets targets,
               const ReportProvenance& provenance);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // After the run: the beats where asked for, then each report's last text and its close,
    // even after a failure, so that what it holds stays readable. "" when every report was
    // written whole, else for the first that was not, in the order above (the beats report
    // last), "unable to write --lab file (PATH)"; the reader's text when the beats could not
    // be tracked.
    std::string finish();

    bool evaluates() const { return recall != nullptr; }
    // The recall of the run's chords against evalReference; throws as RecallSink::evaluate.
    ChordRecall evaluate(bool strict, std::vector<std::string>& warnings);

private:
    Targets destinations;
    std::string wave;
    std::unique_ptr<LabWriter> lab;
    std::unique_ptr<JsonWriter> json;
    std::unique_ptr<CsvWriter> csv;
    std::unique_ptr<KeyWriter> key;
    std::unique_ptr<KeyLabWriter> keyLab;
    std::unique_ptr<RecallSink> recall;
};

} // namespace tonalyx
