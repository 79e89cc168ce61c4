// Creating, adding and finishing the report sinks of a run.
#include "run/run_outputs.h"

#include "run/analysis_run.h"
#include "run/beat_file.h"
#include "run/csv_writer.h"
#include "run/json_writer.h"
#include "run/key_lab_writer.h"
#include "run/key_writer.h"
#include "run/lab_writer.h"
#include "run/recall_sink.h"
#include "run/recording_beats.h"
#include <cerrno>
#include <cstring>

namespace tonalyx {

// Owns the report writers of a run, one for each target with a stream, and registers them as sinks
// so that they collect results while the run goes on. The run is given references, so this object
// must stay alive while the run feeds its sinks. After the run, finish completes and closes the
// reports; the beats file has no sink and is produced there from the wave file.
RunOutputs::RunOutputs(AnalysisRun& run, const std::string& waveFile, Targets targets,
                       const ReportProvenance& provenance)
    : destinations(std::move(targets)), wave(waveFile) {
    // targets has been moved from by now, so the body must read destinations.
    if (destinations.lab.stream != nullptr) {
        lab = std::make_unique<LabWriter>(destinations.lab.stream, waveFile, destinations.beatSync);
        run.addSink(*lab);
    }
    if (destinations.json.stream != nullptr) {
        json = std::make_unique<JsonWriter>(destinations.json.stream, provenance, waveFile,
                                            destinations.beatSync);
        run.addSink(*json);
    }
    if (destinations.csv.stream != nullptr) {
        csv = std::make_unique<CsvWriter>(destinations.csv.stream, provenance);
        run.addSink(*csv);
    }
    if (destinations.key.stream != nullptr) {
        key = std::make_unique<KeyWriter>(destinations.key.stream);
        run.addSink(*key);
    }
    if (destinations.keyLab.stream != nullptr) {
        keyLab = std::make_unique<KeyLabWriter>(destinations.keyLab.stream, waveFile);
        run.addSink(*keyLab);
    }
    if (!destinations.evalReference.empty()) {
        recall = std::make_unique<RecallSink>(waveFile);
        run.addSink(*recall);
    }
}

// Defined here, where the included headers make the writer types complete, as unique_ptr needs to
// delete them.
RunOutputs::~RunOutputs() = default;

std::string RunOutputs::finish() {
    std::string error;
    // The system's reason, where the write or close that failed gave one.
    const auto done = [&error](const auto& finishReport, const ReportTarget& target, const char* option) {
        // Cleared before the write and again before the close, so that an old errno is not
        // reported as the reason.
        errno = 0;
        const bool written = finishReport();
        int reason = written ? 0 : errno;
        errno = 0;
        // The close is tried even after a failed write; a target without a close function counts
        // as closed.
        const bool closed = !target.close || target.close(); // after the report's last text
        if (!closed && reason == 0)
            reason = errno;
        // Only the first failure is kept, and the remaining reports are still finished.
        if ((!written || !closed) && error.empty())
            error = std::string("unable to write ") + option + " file (" + target.path +
                    (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) + ")";
    };
    BeatTrack beats;
    const bool wantsBeats = destinations.beats.stream != nullptr || (destinations.beatSync && (lab || json));
    if (wantsBeats) {
        try {
            beats = recordingBeats(wave);
        } catch (const std::exception& e) {
            // beats stays empty, the reports are still written, and this text takes precedence
            // over later write failures.
            error = e.what();
        }
        if (lab)
            lab->setBeats(beats);
        if (json)
            json->setBeats(beats);
    }
    if (lab)
        done([this] { return lab->finish(); }, destinations.lab, "--lab");
    if (json)
        done([this] { return json->finish(); }, destinations.json, "--json");
    if (csv)
        done([this] { return csv->finish(); }, destinations.csv, "--csv");
    if (key)
        done([this] { return key->finish(); }, destinations.key, "--key");
    if (keyLab)
        done([this] { return keyLab->finish(); }, destinations.keyLab, "--key-lab");
    if (destinations.beats.stream != nullptr) {
        FILE* stream = destinations.beats.stream;
        done(
            [stream, &beats] {
                const std::string text = beatFileText(beats);
                // The flush brings out errors of buffered text here, before the stream is closed.
                return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                       std::fflush(stream) == 0 && std::ferror(stream) == 0;
            },
            destinations.beats, "--beats");
    }
    return error;
}

// Valid only when the targets named an evaluation reference; otherwise recall is null.
ChordRecall RunOutputs::evaluate(bool strict, std::vector<std::string>& warnings) {
    return recall->evaluate(destinations.evalReference, strict, warnings);
}

} // namespace tonalyx
