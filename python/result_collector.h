// The sink of a Python call: every result of the run as plain columns (its time, key,
// tuning, twelve pitch-class shares and detected chord's Harte label), and the run's
// provenance from its shape. The whole-file call adds it to the run; the stream feeds it
// the analyser's results itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "run/name_spelling.h"
#include "run/report_provenance.h"
#include "run/result_sink.h"

namespace tonalyx {

struct ResultColumns {
    std::vector<double> times; // seconds, the result's position in the recording
    // DetectionResult::key (0..11, a major key and its relative minor, -1 for none) and the
    // key's name: the improved mode's local key with its mode ("A minor"), the default
    // mode's key as the JSON report writes it ("C/Am"); "" for none.
    std::vector<int32_t> keys;
    std::vector<std::string> keyNames;
    // The improved mode's key of the whole recording ("A minor"), "" when there is none.
    std::string recordingKey;
    std::vector<double> tunings;
    std::vector<std::array<double, 12>> chroma; // share of each pitch class, C first
    std::vector<std::string> labels;

    void clear();
};

class ResultCollector final : public ResultSink {
public:
    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;
    void runFinished(const AnalysisSummary& summary) override;

    const ReportProvenance& provenance() const { return origin; }
    ReportProvenance& provenance() { return origin; }
    const ResultColumns& columns() const { return collected; }
    // Hands out what was collected since the last call and starts anew.
    ResultColumns takeColumns();

private:
    ReportProvenance origin;
    ResultColumns collected;
    ChordLabelSpeller labels;
};

} // namespace tonalyx
