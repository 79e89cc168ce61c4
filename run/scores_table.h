// The scoring file's csv-header form: a header line, then one row per scored recording
// with every field quoted (RFC 4180): the score, the experiment, the recording's path
// relative to the current folder, a hash of the detector parameters, its length in
// seconds and, when it was evaluated, its chord symbol recall at mir_eval's levels with
// the seconds each weighed (so that shards merge into corpus figures) and its
// segmentation scores with the reference's span. Files of the older form, whose rows end
// after the majmin level, are still read, appended to in their form and merged.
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
    bool allLevels = false; // evaluated, and read from a row with every level (not the older form)
    ChordRecall recall;
};

// The header line, with its line break.
const std::string& scoresHeader();
// The older form's header: the fields up to majmin_seconds.
const std::string& olderScoresHeader();

// One row, with its line break.
std::string scoreRowText(const ScoreRow& row);
// The same row in the older form.
std::string olderScoreRowText(const ScoreRow& row);
// A record of the current form (without its line break) cut to the older form's fields.
std::string olderFormOf(const std::string& record);

// Reads a row (without its line break); false when it is not one.
bool readScoreRow(const std::string& line, ScoreRow& row);
// The same, with why it is not one: the fields of either form, a score from 0 to 1, seconds
// of 0 or more, and the recall fields empty or all numbers (recalls from 0 to 1, seconds of
// 0 or more).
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
