// Creating, adding and finishing the report sinks of a run.
#include "run/run_outputs.h"

#include "run/analysis_run.h"
#include "run/csv_writer.h"
#include "run/json_writer.h"
#include "run/lab_writer.h"
#include "run/recall_sink.h"

namespace tonalyx {

RunOutputs::RunOutputs(AnalysisRun& run, const std::string& waveFile, Targets targets,
                       const ReportProvenance& provenance)
    : destinations(std::move(targets)) {
    if (destinations.lab.stream != nullptr) {
        lab = std::make_unique<LabWriter>(destinations.lab.stream, waveFile);
        run.addSink(*lab);
    }
    if (destinations.json.stream != nullptr) {
        json = std::make_unique<JsonWriter>(destinations.json.stream, provenance);
        run.addSink(*json);
    }
    if (destinations.csv.stream != nullptr) {
        csv = std::make_unique<CsvWriter>(destinations.csv.stream, provenance);
        run.addSink(*csv);
    }
    if (!destinations.evalReference.empty()) {
        recall = std::make_unique<RecallSink>(waveFile);
        run.addSink(*recall);
    }
}

RunOutputs::~RunOutputs() = default;

std::string RunOutputs::finish() {
    std::string error;
    const auto done = [&error](bool written, const ReportTarget& target, const char* option) {
        const bool closed = !target.close || target.close(); // after the report's last text
        if ((!written || !closed) && error.empty())
            error = std::string("unable to write ") + option + " file (" + target.path + ")";
    };
    if (lab)
        done(lab->finish(), destinations.lab, "--lab");
    if (json)
        done(json->finish(), destinations.json, "--json");
    if (csv)
        done(csv->finish(), destinations.csv, "--csv");
    return error;
}

ChordRecall RunOutputs::evaluate(bool strict, std::vector<std::string>& warnings) {
    return recall->evaluate(destinations.evalReference, strict, warnings);
}

} // namespace tonalyx
