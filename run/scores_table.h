// The scoring file's csv-header form: a header line, then one row per scored recording
// with every field quoted (RFC 4180): the score, the experiment, the recording's path
// relative to the current folder, a hash of the detector parameters, its length in
// seconds and, when it was evaluated, its chord symbol recall at the root and majmin
// levels with the seconds each weighed (so that shards merge into corpus figures).
#pragma once

#include <string>

#include "run/chord_recall.h"

namespace tonalyx {

struct ScoreRow {
    double score = 0.0;
    std::string experiment;
    std::string file;
    std::string parameters;
    double seconds = 0.0;
    bool evaluated = false;
    ChordRecall recall;
};

// The header line, with its line break.
const std::string& scoresHeader();

// One row, with its line break.
std::string scoreRowText(const ScoreRow& row);

// Reads a row (without its line break); false when it is not one.
bool readScoreRow(const std::string& line, ScoreRow& row);

} // namespace tonalyx
