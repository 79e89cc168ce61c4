// The scoring file's csv-header form: a header line, then one row per scored recording
// with every field quoted (RFC 4180): the score, the experiment, the recording's path
// relative to the current folder, a hash of the detector parameters, its length in
// seconds and, when it was evaluated, its chord symbol recall at the root and majmin
// levels with the seconds each weighed (so that shards merge into corpus figures).
#pragma once

#include <string>
#include <vector>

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
// The same, with why it is not one: nine fields, a score from 0 to 1, seconds of 0 or more,
// and the four recall fields empty or all numbers (recalls from 0 to 1, seconds of 0 or more).
bool readScoreRow(const std::string& line, ScoreRow& row, std::string& why);

// Reads a line of the plain form, score,experiment,file (without its line break, fields
// quoted as in the csv-header form where they need it); false with why it is not one.
bool readPlainScoreLine(const std::string& line, std::string& why);

// The records of a scoring file's text, each without its line break, with the 1-based line
// each starts on: a line break inside a quoted field (a file name that holds one) belongs
// to its record.
struct ScoreRecord {
    std::string text;
    size_t line = 0;
};
std::vector<ScoreRecord> scoreRecordsOf(const std::string& text, size_t firstLine);

} // namespace tonalyx
