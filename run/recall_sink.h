// The --eval of a run: the detected chords kept as the .lab lines a LabWriter writes, in
// memory, and at the end compared with a reference .lab file (run/chord_recall.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run/chord_recall.h"
#include "run/lab_writer.h"
#include "run/result_sink.h"

namespace tonalyx {

class RecallSink final : public ResultSink {
public:
    explicit RecallSink(const std::filesystem::path& wavePath);
    ~RecallSink() override;
    RecallSink(const RecallSink&) = delete;
    RecallSink& operator=(const RecallSink&) = delete;

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // After the run: the recall against the reference. TextException when the reference
    // cannot be read, MultimediaException 25 for a malformed line (or, when strict, a
    // label that does not read); warnings name the labels left out.
    ChordRecall evaluate(const std::string& referencePath, bool strict, std::vector<std::string>& warnings);

private:
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = nullptr;
    LabWriter writer;
};

// "root 81.23%, majmin 78.00%" with the weighed seconds.
std::string recallText(const ChordRecall& recall);
// The other levels and the segmentation: "thirds 82.00%, triads ..., mirex 85.10%;
// segmentation 90.00% (over 92.00%, under 90.00%)".
std::string recallLevelsText(const ChordRecall& recall);

} // namespace tonalyx
