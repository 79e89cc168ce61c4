// Writing and reading the rows of the csv-header scoring file.
#include "run/scores_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace tonalyx {

namespace {

// Doubles the quotes inside the text, so a"b becomes "a""b"; commas and line breaks need no escape
// between the outer quotes. fieldsOf undoes this.
std::string quoted(const std::string& text) {
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + "\"";
}

// Text beyond 39 characters is cut off by snprintf, so a format and its values must stay within
// that.
std::string number(const char* format, double value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Splits one record at its commas and takes the quoting off. False for a quote left open or for
// text between a closing quote and the next comma; fields then holds what was split so far.
bool fieldsOf(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    size_t at = 0;
    // The end position itself is let in, so that "a," gives a second, empty field and an empty
    // line gives one empty field.
    while (at <= line.size()) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            ++at;
            for (;;) {
                if (at >= line.size())
                    return false;
                if (line[at] == '"') {
                    // Two quotes in a row stand for one in the text; a single one closes the
                    // field.
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
        } else {
            while (at < line.size() && line[at] != ',')
                field += line[at++];
        }
        fields.push_back(field);
        if (at >= line.size())
            break;
        if (line[at] != ',')
            return false;
        ++at;
    }
    return true;
}

// The whole text must be used up: "0.5x" and an empty field fail. strtod still takes "nan" and
// "inf", which readBounded turns away.
bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// No recording, nor the seconds of its reference, comes near this (over eleven days); a
// larger figure would swamp a corpus's sums.
constexpr double maxSeconds = 1e6;

// A field that must be a number from 0 to most ("nan" and "inf" are none).
bool readBounded(const std::string& text, const char* name, double most, double& value, std::string& why) {
    // NaN has to be stopped here, since both range comparisons below would be false for it and let
    // it through.
    if (!readNumber(text, value) || !std::isfinite(value)) {
        why = std::string("the ") + name + " \"" + text + "\" is not a number";
        return false;
    }
    if (value < 0.0 || value > most) {
        char limit[40];
        std::snprintf(limit, sizeof limit, "%g", most);
        why = std::string("the ") + name + " " + text + " is not from 0 to " + limit;
        return false;
    }
    return true;
}

} // namespace

// The levels after root and majmin, in the columns' order.
constexpr ChordLevel laterLevels[] = {ChordLevel::Thirds,    ChordLevel::Triads,   ChordLevel::Tetrads,
                                      ChordLevel::MajminInv, ChordLevel::Sevenths, ChordLevel::SeventhsInv,
                                      ChordLevel::Mirex};
constexpr size_t olderFieldCount = 9;
// 9 older fields, a recall and its seconds for 7 levels, then 3 segmentation scores and their
// span: 27.
constexpr size_t fieldCount = olderFieldCount + 2 * std::size(laterLevels) + 4;

const std::string& olderScoresHeader() {
    static const std::string header = "\"score\",\"experiment\",\"file\",\"parameters\",\"seconds\",\"root\","
                                      "\"root_seconds\",\"majmin\",\"majmin_seconds\"\n";
    return header;
}

// Starts with the older header's columns, so both forms agree on the first nine fields. The line
// break at the end of the older header is what keeps it from matching the beginning of this one
// when a file's form is looked up.
const std::string& scoresHeader() {
    static const std::string header = [] {
        std::string line = olderScoresHeader();
        line.pop_back();
        for (ChordLevel level : laterLevels) {
            const std::string name = chordLevelName(level);
            line += ",\"" + name + "\",\"" + name + "_seconds\"";
        }
        return line + ",\"overseg\",\"underseg\",\"seg\",\"span_seconds\"\n";
    }();
    return header;
}

// Recalls get six decimals and seconds three, so a row read back gives rounded figures. A row
// without evaluation still has nine fields, the last four empty.
std::string olderScoreRowText(const ScoreRow& row) {
    std::string line = quoted(number("%g", row.score)) + "," + quoted(row.experiment) + "," +
                       quoted(row.file) + "," + quoted(row.parameters) + "," +
                       quoted(number("%.3f", row.seconds));
    if (row.evaluated) {
        line += "," + quoted(number("%.6f", row.recall.root())) + "," +
                quoted(number("%.3f", row.recall.rootWeighed)) + "," +
                quoted(number("%.6f", row.recall.majmin())) + "," +
                quoted(number("%.3f", row.recall.majminWeighed));
    } else {
        line += ",\"\",\"\",\"\",\"\"";
    }
    return line + "\n";
}

// Extends the older row, whose line break is taken off first, so the two forms cannot differ in
// their shared fields. The order from here on must match scoresHeader and readScoreRow.
std::string scoreRowText(const ScoreRow& row) {
    std::string line = olderScoreRowText(row);
    line.pop_back();
    if (!row.evaluated) {
        // Empty fields 9 to 26 keep the row at 27, a count that readScoreRow insists on.
        for (size_t i = olderFieldCount; i < fieldCount; ++i)
            line += ",\"\"";
        return line + "\n";
    }
    for (ChordLevel level : laterLevels)
        line += "," + quoted(number("%.6f", row.recall.level(level))) + "," +
                quoted(number("%.3f", row.recall.at(level).weighed));
    line += "," + quoted(number("%.6f", row.recall.overseg())) + "," +
            quoted(number("%.6f", row.recall.underseg())) + "," + quoted(number("%.6f", row.recall.seg())) +
            "," + quoted(number("%.3f", row.recall.segmentation.weighed));
    return line + "\n";
}

// A record that cannot be split, or has nine fields or fewer, comes back unchanged. The header
// record can be cut this way too, giving the older header without its line break.
std::string olderFormOf(const std::string& record) {
    std::vector<std::string> fields;
    if (!fieldsOf(record, fields) || fields.size() <= olderFieldCount)
        return record;
    std::string line;
    // The fields were unquoted by the split, so they are quoted afresh and inner quotes are
    // doubled again.
    for (size_t i = 0; i < olderFieldCount; ++i)
        line += (i == 0 ? "" : ",") + quoted(fields[i]);
    return line;
}

bool readScoreRow(const std::string& line, ScoreRow& row) {
    std::string why;
    return readScoreRow(line, row, why);
}

// A wrong field count leaves row untouched; a later failure leaves it partly filled, so it is to
// be used only after true.
bool readScoreRow(const std::string& line, ScoreRow& row, std::string& why) {
    std::vector<std::string> fields;
    if (!fieldsOf(line, fields) || (fields.size() != olderFieldCount && fields.size() != fieldCount)) {
        why = "not the " + std::to_string(fieldCount) + " (or, in the older form, " +
              std::to_string(olderFieldCount) + ") quoted fields of the header";
        return false;
    }
    row = ScoreRow{};
    if (!readBounded(fields[0], "score", 1.0, row.score, why) ||
        !readBounded(fields[4], "seconds", maxSeconds, row.seconds, why))
        return false;
    row.experiment = fields[1];
    row.file = fields[2];
    row.parameters = fields[3];
    bool anyRecall = false;
    // One filled field from the fifth index on makes the row an evaluated one, and an empty field
    // among the rest then fails as not a number. With all of them empty the row is valid but not
    // evaluated.
    for (size_t i = 5; i < fields.size(); ++i)
        anyRecall = anyRecall || !fields[i].empty();
    if (!anyRecall)
        return true;
    double root = 0.0;
    double majmin = 0.0;
    if (!readBounded(fields[5], "root", 1.0, root, why) ||
        !readBounded(fields[6], "root_seconds", maxSeconds, row.recall.rootWeighed, why) ||
        !readBounded(fields[7], "majmin", 1.0, majmin, why) ||
        !readBounded(fields[8], "majmin_seconds", maxSeconds, row.recall.majminWeighed, why))
        return false;
    // The file holds shares, while merging needs sums: a root of 0.75 over 200 seconds gives back
    // 150 matched seconds.
    row.recall.rootMatched = root * row.recall.rootWeighed;
    row.recall.majminMatched = majmin * row.recall.majminWeighed;
    row.evaluated = true;
    if (fields.size() == olderFieldCount)
        return true;
    ChordRecall& recall = row.recall;
    // Root and majmin are kept twice, in their own members and in levels. An older row returns
    // above without filling levels, which is why allLevels stays false for it.
    recall.levels[static_cast<size_t>(ChordLevel::Root)] = {recall.rootMatched, recall.rootWeighed};
    recall.levels[static_cast<size_t>(ChordLevel::Majmin)] = {recall.majminMatched, recall.majminWeighed};
    size_t at = olderFieldCount;
    // Takes two fields a level from index 9, so at ends at 23, where the segmentation scores
    // begin.
    for (ChordLevel level : laterLevels) {
        const std::string name = chordLevelName(level);
        double share = 0.0;
        double weighed = 0.0;
        if (!readBounded(fields[at], name.c_str(), 1.0, share, why) ||
            !readBounded(fields[at + 1], (name + "_seconds").c_str(), maxSeconds, weighed, why))
            return false;
        recall.levels[static_cast<size_t>(level)] = {share * weighed, weighed};
        at += 2;
    }
    double over = 0.0;
    double under = 0.0;
    double seg = 0.0;
    double span = 0.0;
    if (!readBounded(fields[at], "overseg", 1.0, over, why) ||
        !readBounded(fields[at + 1], "underseg", 1.0, under, why) ||
        !readBounded(fields[at + 2], "seg", 1.0, seg, why) ||
        !readBounded(fields[at + 3], "span_seconds", maxSeconds, span, why))
        return false;
    // The three scores share the one span as their weight: an overseg of 0.9 over 180 seconds
    // becomes 162 of 180.
    recall.overSegmentation = {over * span, span};
    recall.underSegmentation = {under * span, span};
    recall.segmentation = {seg * span, span};
    row.allLevels = true;
    return true;
}

// Of the three fields the score alone is checked; the experiment and the file may hold anything,
// even nothing.
bool readPlainScoreLine(const std::string& line, std::string& why) {
    std::vector<std::string> fields;
    if (!fieldsOf(line, fields) || fields.size() != 3) {
        why = "not the three fields score,experiment,file";
        return false;
    }
    double score = 0.0;
    return readBounded(fields[0], "score", 1.0, score, why);
}

std::vector<ScoreRecord> scoreRecordsOf(const std::string& text, size_t firstLine) {
    std::vector<ScoreRecord> records;
    ScoreRecord record{std::string(), firstLine};
    size_t line = firstLine;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted; // a doubled quote toggles twice
        if (c == '\n') {
            // Counted inside quotes as well, so that the next record's line number stays that of
            // the file.
            ++line;
            if (!quoted) {
                records.push_back(std::move(record));
                record = ScoreRecord{std::string(), line};
                continue;
            }
        }
        record.text += c;
    }
    // Keeps a last record that lacks its line break; text that ends with one adds no empty record
    // here, though a blank line further up does make one.
    if (!record.text.empty())
        records.push_back(std::move(record));
    return records;
}

} // namespace tonalyx
